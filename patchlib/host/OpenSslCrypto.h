// The engine's crypto on OpenSSL, for the host tools and tests, and the operator's side of the
// signature: key generation and signing, which never run inside the patch library.
#pragma once

#include "patchlib/core/Crypto.h"

#include <memory>
#include <string>

namespace patchlib {

class OpenSslCrypto : public Crypto {
public:
    std::unique_ptr<Sha256> NewSha256() override;
    bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) override;
};

// The operator's private key, a PEM file of an EC P-256 key.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    bool Generate();
    bool Load(const std::string& pemFile);
    bool Save(const std::string& pemFile) const;  // readable by its owner only
    PublicKey Public() const;
    Signature Sign(const Digest& digest) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

Digest Sha256Of(const void* data, size_t size);

}  // namespace patchlib
