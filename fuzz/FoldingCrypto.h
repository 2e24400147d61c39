// Crypto for the fuzz targets that run the engine past the signature: every signature verifies,
// and the "digest" folds the content into 32 bytes with XOR, so that the fuzzer can make a file
// match the digest a manifest or journal records (a 32-byte content is its own digest).
#pragma once

#include "patchlib/core/Crypto.h"

#include <string>

namespace fuzzing {

class FoldingCrypto : public patchlib::Crypto {
public:
    class Fold : public patchlib::Sha256 {
    public:
        void Update(const void* data, size_t size) override {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < size; ++i) digest_[at_++ % digest_.size()] ^= bytes[i];
        }
        patchlib::Digest Final() override { return digest_; }

    private:
        patchlib::Digest digest_{};
        uint64_t at_ = 0;
    };

    std::unique_ptr<patchlib::Sha256> NewSha256() override { return std::unique_ptr<patchlib::Sha256>(new Fold); }
    bool Verify(const patchlib::PublicKey&, const patchlib::Digest&, const patchlib::Signature&) override {
        return true;
    }

    static patchlib::Digest Of(const std::string& content) {
        Fold fold;
        fold.Update(content.data(), content.size());
        return fold.Final();
    }
};

}  // namespace fuzzing
