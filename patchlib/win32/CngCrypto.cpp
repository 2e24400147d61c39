/*
 * Implements the engine's hashing and signature check on two CNG providers that are opened once
 * and kept for the object's life. NewSha256 hands out independent hash objects from the first, and
 * Verify imports the key into the second for each call. A provider that did not open stays null,
 * which Ready reports and both methods turn into failure.
 */
#include "patchlib/win32/CngCrypto.h"

#include "platform/OwnedHandle.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace patchlib {

namespace {

// Owns the hash handle; copying is disabled because two owners would destroy it twice.
class CngSha256 : public Sha256 {
public:
    explicit CngSha256(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
    ~CngSha256() override { BCryptDestroyHash(hash_); }
    CngSha256(const CngSha256&) = delete;
    CngSha256& operator=(const CngSha256&) = delete;
    void Update(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // CNG takes a ULONG count, so larger input goes in pieces of at most 1 GiB.
            ULONG chunk = static_cast<ULONG>(size < (1u << 30) ? size : (1u << 30));
            BCryptHashData(hash_, const_cast<PUCHAR>(p), chunk, 0);
            p += chunk, size -= chunk;
        }
    }
    // To be called once, after the last Update: the hash is not created as reusable, so a finished
    // one takes no more data.
    Digest Final() override {
        Digest digest{};
        BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
        return digest;
    }

private:
    BCRYPT_HASH_HANDLE hash_;
};

// Lets OwnedHandle hold a CNG key, which is released by BCryptDestroyKey and not by CloseHandle.
struct KeyTraits {
    using Value = BCRYPT_KEY_HANDLE;
    static Value Empty() { return nullptr; }
    static bool IsValid(Value key) { return key != nullptr; }
    static bool Close(Value key) { return BCRYPT_SUCCESS(BCryptDestroyKey(key)); }
};
using KeyHandle = platform::OwnedHandle<KeyTraits>;

}  // namespace

CngCrypto::CngCrypto() {
    BCRYPT_ALG_HANDLE sha256 = nullptr, ecdsa = nullptr;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) sha256_ = sha256;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) ecdsa_ = ecdsa;
}

CngCrypto::~CngCrypto() {
    if (sha256_) BCryptCloseAlgorithmProvider(sha256_, 0);
    if (ecdsa_) BCryptCloseAlgorithmProvider(ecdsa_, 0);
}

std::unique_ptr<Sha256> CngCrypto::NewSha256() {
    BCRYPT_HASH_HANDLE hash = nullptr;
    // No hash object buffer: CNG allocates it (Windows 7 and later).
    if (!sha256_ || !BCRYPT_SUCCESS(BCryptCreateHash(sha256_, &hash, nullptr, 0, nullptr, 0, 0))) return nullptr;
    return std::unique_ptr<Sha256>(new CngSha256(hash));
}

bool CngCrypto::Verify(const PublicKey& key, const Digest& digest, const Signature& signature) {
    if (!ecdsa_) return false;
    // CNG's public key blob is a header followed by X and Y of 32 bytes each, so the key must be
    // those 64 raw bytes without a leading format byte.
    uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, key.data(), key.size());
    BCRYPT_KEY_HANDLE raw = nullptr;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsa_, nullptr, BCRYPT_ECCPUBLIC_BLOB, &raw, blob, sizeof blob, 0)))
        return false;
    // Owned from here on, so the key is destroyed on return whatever the verification says.
    KeyHandle handle(raw);
    // CNG expects the signature as raw r and s, not as DER. A wrong signature and a failed call
    // both give false.
    return BCRYPT_SUCCESS(BCryptVerifySignature(handle.Get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                                static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature.data()),
                                                static_cast<ULONG>(signature.size()), 0));
}

}  // namespace patchlib
