// The engine's crypto on CNG, the system's own provider: SHA-256 and ECDSA P-256.
#pragma once

#include "patchlib/core/Crypto.h"

namespace patchlib {

class CngCrypto : public Crypto {
public:
    CngCrypto();
    ~CngCrypto() override;
    CngCrypto(const CngCrypto&) = delete;
    CngCrypto& operator=(const CngCrypto&) = delete;

    bool Ready() const { return sha256_ != nullptr && ecdsa_ != nullptr; }
    std::unique_ptr<Sha256> NewSha256() override;
    bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) override;

private:
    void* sha256_ = nullptr;  // BCRYPT_ALG_HANDLE
    void* ecdsa_ = nullptr;
};

}  // namespace patchlib
