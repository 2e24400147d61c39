// Patch containers as the library reads them after their signature: the header and manifest,
// then each entry's whole content or delta, against an old file made of the input itself; then
// the whole engine (planning, staging, swap, undo) over a hostile installation in memory, with
// every signature taken as valid. A refusal must leave every file as it was.
#include "FoldingCrypto.h"
#include "MemoryInstallation.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"

#include <cstdlib>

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
    bool Verify(const patchlib::PublicKey&, const patchlib::Digest&, const patchlib::Signature&) override {
        return false;
    }
};

constexpr uint64_t kMaxOutput = 1 << 20;  // keeps each run short; sizes beyond are checked the same way

// A valid P-256 point (the curve's generator), so that Operator.Key parses.
patchlib::PublicKey GeneratorKey() {
    static const uint8_t point[64] = {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63,
                                      0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1,
                                      0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96, 0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F,
                                      0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57,
                                      0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
    patchlib::PublicKey key;
    std::copy(point, point + 64, key.begin());
    return key;
}

// The installation each entry meets, chosen by the entry's own bytes: nothing, the content it
// starts from, the content it ends with, something else, and leftovers of an earlier patch.
void ApplyOverHostileInstallation(const uint8_t* data, size_t size, const patchlib::PatchManifest& manifest) {
    for (const patchlib::FileEntry& entry : manifest.entries)
        if (entry.afterSize > kMaxOutput) return;
    uint32_t failMask = 0;
    for (size_t i = size - 4; i < size; ++i) failMask = failMask << 8 | data[i];  // inside the signature
    fuzzing::MemoryInstallation fs(failMask);
    fs.Put("patch.elp", std::string(reinterpret_cast<const char*>(data), size));
    fs.Put(kOperatorKeyFile, patchlib::FormatOperatorKey(GeneratorKey()));
    for (size_t i = 0; i < manifest.entries.size(); ++i) {
        const patchlib::FileEntry& entry = manifest.entries[i];
        const uint8_t choice = static_cast<uint8_t>(entry.before[0] ^ entry.after[0] ^ i);
        switch (choice & 3) {
        case 1:
            fs.Put(entry.path, std::string(entry.before.begin(), entry.before.end()));
            break;
        case 2:
            fs.Put(entry.path, std::string(entry.after.begin(), entry.after.end()));
            break;
        case 3:
            fs.Put(entry.path, "hostile " + entry.path);
            break;
        }
        if (choice & 4) fs.Put(patchlib::StagedName(entry.path), "leftover");
        if (choice & 8) fs.Put(patchlib::BackupName(entry.path), "leftover");
    }
    const std::map<std::string, std::string> before = fs.Files();
    fuzzing::FoldingCrypto crypto;
    patchlib::PatchEngine engine(fs, crypto);
    const PatchResult result =
        failMask & 2 ? engine.Apply("patch.elp", patchlib::ExpectedVersions{manifest.fromVersion, manifest.toVersion})
                     : engine.Apply("patch.elp");
    if (result == kPatchApplied || result == kPatchRecoveryFailed) return;
    // All or nothing: the files a patch may name are as they were; the engine's own names aside.
    std::map<std::string, std::string> named, now;
    for (const auto& file : before)
        if (patchlib::IsSafeInstallPath(file.first)) named.insert(file);
    for (const auto& file : fs.Files())
        if (patchlib::IsSafeInstallPath(file.first)) now.insert(file);
    if (now != named) std::abort();
}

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
        else patchlib::WriteContent(container, entry.dataOffset, entry.dataSize, entry.afterSize, out);
    }
    ApplyOverHostileInstallation(data, size, manifest);
    return 0;
}
