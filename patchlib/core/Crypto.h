// The two cryptographic services the patch engine needs, behind an interface so that the same
// engine runs on CNG inside PATCHW32.dll and on OpenSSL in the host tools and tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace patchlib {

using Digest = std::array<uint8_t, 32>;     // SHA-256
using PublicKey = std::array<uint8_t, 64>;  // P-256 point, X then Y, big-endian
using Signature = std::array<uint8_t, 64>;  // ECDSA r then s, big-endian, 32 bytes each

class Sha256 {
public:
    virtual ~Sha256() = default;
    virtual void Update(const void* data, size_t size) = 0;
    virtual Digest Final() = 0;
};

class Crypto {
public:
    virtual ~Crypto() = default;
    // Null only when the provider cannot make a hash at all.
    virtual std::unique_ptr<Sha256> NewSha256() = 0;
    // ECDSA P-256 over an already computed SHA-256 digest.
    virtual bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) = 0;
};

}  // namespace patchlib
