/*
 * Turns fixed-size arrays into OpenSSL objects and back: a public key is the 64 bytes of X and Y,
 * a signature the 32-byte numbers r and s side by side. Verify reads the same layout that Public
 * and Sign write. A SigningKey is empty until Generate or Load has returned true, and its other
 * methods need that key.
 */
#include "patchlib/host/OpenSslCrypto.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

// The EC_KEY calls are deprecated in OpenSSL 3 but stay available, and give the raw point and
// the r || s form this format uses without a detour through DER.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace patchlib {

namespace {

class OpenSslSha256 : public Sha256 {
public:
    OpenSslSha256() { SHA256_Init(&context_); }
    void Update(const void* data, size_t size) override { SHA256_Update(&context_, data, size); }
    // The context is set up by the constructor alone, so one object makes one digest.
    Digest Final() override {
        Digest digest;
        SHA256_Final(digest.data(), &context_);
        return digest;
    }

private:
    SHA256_CTX context_;
};

EC_KEY* KeyFromPoint(const PublicKey& point) {
    EC_KEY* key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    // The leading 0x04 marks an uncompressed point, which OpenSSL expects before X and Y;
    // PublicKey leaves it out.
    uint8_t encoded[65] = {0x04};
    std::copy(point.begin(), point.end(), encoded + 1);
    const uint8_t* at = encoded;
    if (key && o2i_ECPublicKey(&key, &at, sizeof encoded)) return key;
    EC_KEY_free(key);
    return nullptr;
}

}  // namespace

std::unique_ptr<Sha256> OpenSslCrypto::NewSha256() { return std::unique_ptr<Sha256>(new OpenSslSha256); }

bool OpenSslCrypto::Verify(const PublicKey& point, const Digest& digest, const Signature& signature) {
    EC_KEY* key = KeyFromPoint(point);
    if (!key) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // sig takes over both numbers, so ECDSA_SIG_free releases them too.
    ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
    // ECDSA_do_verify gives -1 on an error, so only 1 may count as a good signature.
    bool good = ECDSA_do_verify(digest.data(), static_cast<int>(digest.size()), sig, key) == 1;
    ECDSA_SIG_free(sig);
    EC_KEY_free(key);
    return good;
}

struct SigningKey::Key {
    EC_KEY* ec = nullptr;
    ~Key() { EC_KEY_free(ec); }
};

SigningKey::SigningKey() : key_(new Key) {}
SigningKey::~SigningKey() = default;

bool SigningKey::Generate() {
    key_->ec = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    return key_->ec && EC_KEY_generate_key(key_->ec) == 1;
}

bool SigningKey::Load(const std::string& pemFile) {
    std::FILE* file = std::fopen(pemFile.c_str(), "r");
    if (!file) return false;
    EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!pkey) return false;
    // Takes a reference of its own, so freeing pkey leaves the key alive; a key of another kind
    // gives null.
    key_->ec = EVP_PKEY_get1_EC_KEY(pkey);
    EVP_PKEY_free(pkey);
    return key_->ec && EC_GROUP_get_curve_name(EC_KEY_get0_group(key_->ec)) == NID_X9_62_prime256v1;
}

bool SigningKey::Save(const std::string& pemFile) const {
    // fopen creates files with mode 0666, which this mask cuts to 0600. The old mask returns
    // before the error check, so both paths restore it.
    mode_t previous = umask(077);
    std::FILE* file = std::fopen(pemFile.c_str(), "w");
    umask(previous);
    if (!file) return false;
    bool good = PEM_write_ECPrivateKey(file, key_->ec, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closing writes out what is still buffered, so its result counts as well.
    return std::fclose(file) == 0 && good;
}

PublicKey SigningKey::Public() const {
    uint8_t encoded[65];
    uint8_t* at = encoded;
    // The null call only measures, so a key of another length never reaches the 65-byte buffer.
    if (i2o_ECPublicKey(key_->ec, nullptr) != 65 || i2o_ECPublicKey(key_->ec, &at) != 65)
        throw std::runtime_error("not an uncompressed P-256 key");
    PublicKey point;
    std::copy(encoded + 1, encoded + 65, point.begin());
    return point;
}

Signature SigningKey::Sign(const Digest& digest) const {
    ECDSA_SIG* sig = ECDSA_do_sign(digest.data(), static_cast<int>(digest.size()), key_->ec);
    if (!sig) throw std::runtime_error("ECDSA signing failed");
    Signature out;
    // Padding keeps s at offset 32: an r of 31 bytes gets a leading zero.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 32, 32);
    ECDSA_SIG_free(sig);
    return out;
}

Digest Sha256Of(const void* data, size_t size) {
    Digest digest;
    SHA256(static_cast<const uint8_t*>(data), size, digest.data());
    return digest;
}

}  // namespace patchlib
