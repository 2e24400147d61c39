// Patch containers as the library reads them after their signature: the header and manifest,
// then each entry's whole content or delta, against an old file made of the input itself.
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"

namespace {

class Discard : public patchlib::OutputFile {
public:
    patchlib::IoStatus Write(const void*, size_t) override { return patchlib::IoStatus::Ok; }
    patchlib::IoStatus Commit() override { return patchlib::IoStatus::Ok; }
};

// Nothing is signed by it: the signature check runs up to its verdict.
class RefusingCrypto : public patchlib::Crypto {
public:
    class NoHash : public patchlib::Sha256 {
        void Update(const void*, size_t) override {}
        patchlib::Digest Final() override { return patchlib::Digest{}; }
    };
    std::unique_ptr<patchlib::Sha256> NewSha256() override { return std::unique_ptr<patchlib::Sha256>(new NoHash); }
    bool Verify(const patchlib::PublicKey&, const patchlib::Digest&, const patchlib::Signature&) override { return false; }
};

constexpr uint64_t kMaxOutput = 1 << 20;  // keeps each run short; sizes beyond are checked the same way

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    patchlib::MemoryInputFile container(data, size);
    RefusingCrypto crypto;
    patchlib::CheckContainerSignature(container, crypto, patchlib::PublicKey{});
    patchlib::PatchManifest manifest;
    if (patchlib::ReadManifest(container, manifest) != kPatchApplied) return 0;
    patchlib::MemoryInputFile old(data, size / 2);
    for (const patchlib::FileEntry& entry : manifest.entries) {
        if (!entry.HasNew() || entry.afterSize > kMaxOutput) continue;
        Discard out;
        if (entry.op == patchlib::FileOp::Delta)
            patchlib::ApplyDelta(container, entry.dataOffset, entry.dataSize, old, entry.afterSize, out);
        else
            patchlib::WriteContent(container, entry.dataOffset, entry.dataSize, entry.afterSize, out);
    }
    return 0;
}
