/*
 * Checks the two gates a container passes: its signature and its manifest. The fixture makes a new
 * key for each test and asks about either gate on its own, from bytes in memory. One test signs a
 * container from the writer, then flips, cuts or re-signs it and expects a refusal. The other
 * builds manifests by hand with one thing wrong and signs them properly, so that the refusal has
 * to come from reading the manifest.
 */
#include "PatchMaker.h"
#include "RawContainer.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/ContainerWriter.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/host/OpenSslCrypto.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using patchlib::Bytes;

class Container : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(key.Generate()); }

    // A signed container of the given raw manifest and data.
    Bytes Raw(const Bytes& manifest, uint32_t entries, size_t dataSize) {
        Bytes out = patchtest::RawContainer(patchlib::kContainerFormat, manifest, entries, dataSize);
        patchmaker::SignContainer(out, key);
        return out;
    }

    // Checks against the fixture's own public key, whichever key signed the container.
    PatchResult Signature(const Bytes& container) {
        patchlib::MemoryInputFile file(container.data(), container.size());
        patchlib::OpenSslCrypto crypto;
        return patchlib::CheckContainerSignature(file, crypto, key.Public());
    }
    PatchResult Manifest(const Bytes& container) {
        patchlib::MemoryInputFile file(container.data(), container.size());
        patchlib::PatchManifest manifest;
        return patchlib::ReadManifest(file, manifest);
    }

    patchlib::SigningKey key;
};

// An Add entry: op, flags, path, after digest, after size, data offset, data size.
Bytes AddEntry(const std::string& path, uint64_t offset, uint64_t size, uint8_t op = 1, uint8_t flags = 0) {
    Bytes e;
    patchlib::PutU8(e, op);
    patchlib::PutU8(e, flags);
    patchlib::PutU16(e, static_cast<uint16_t>(path.size()));
    patchlib::PutBytes(e, path.data(), path.size());
    // An Add has no old file, and flag 1 leaves the digest out for other ops. Op 9 with flags 0
    // gets one, op 2 with flags 1 does not.
    if (op != 1 && !(flags & 1)) e.resize(e.size() + 32, 0);  // before digest
    e.resize(e.size() + 32, 0);
    // The after size is a fixed 4, apart from the data size; the good case, with 5 bytes of data,
    // shows that the two need not agree.
    patchlib::PutU64(e, 4);
    patchlib::PutU64(e, offset);
    patchlib::PutU64(e, size);
    return e;
}

TEST_F(Container, SignatureCoversEveryByte) {
    patchlib::ContainerWriter writer(1, 2);
    patchlib::FileEntry entry;
    entry.path = "Game.EXE";
    entry.afterSize = 3;
    writer.Add(entry, Bytes{0, 'a', 'b', 'c'});
    Bytes good = writer.Finish();
    patchmaker::SignContainer(good, key);
    ASSERT_EQ(Signature(good), kPatchApplied);
    ASSERT_EQ(Manifest(good), kPatchApplied);
    // Flips one bit in each byte in turn, signature included. Either refusal will do, since a flip
    // in a header field may make the container malformed before its signature is compared.
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        PatchResult result = Signature(bad);
        EXPECT_TRUE(result == kPatchBadSignature || result == kPatchDamaged) << "byte " << i;
    }
    // A container cut short counts as damaged and not as badly signed, even when just the last
    // byte is gone.
    for (size_t cut : {size_t(0), size_t(10), patchlib::kHeaderSize, good.size() - 64, good.size() - 1}) {
        Bytes truncated(good.begin(), good.begin() + cut);
        EXPECT_EQ(Signature(truncated), kPatchDamaged) << cut;
    }
    patchlib::SigningKey other;
    other.Generate();
    // Well formed and validly signed, but by a key other than the one Signature checks against.
    patchmaker::SignContainer(good, other);
    EXPECT_EQ(Signature(good), kPatchBadSignature);
}

TEST_F(Container, ManifestThatDoesNotAddUpIsRefused) {
    const uint64_t data = patchlib::kHeaderSize;  // data offsets are relative to the whole file
    struct Case {
        const char* name;
        std::function<Bytes(uint64_t dataStart)> manifest;
        uint32_t entries;
        PatchResult expected;
    };
    // Each container holds 5 bytes of data from d on. In DataSizeWrapsAround, d plus the largest
    // 64-bit number comes to d - 1, so a plain sum would seem to lie within the file.
    const Case cases[] = {
        {"Good", [](uint64_t d) { return AddEntry("a.txt", d, 5); }, 1, kPatchApplied},
        {"UnknownOp", [](uint64_t d) { return AddEntry("a.txt", d, 5, 9); }, 1, kPatchDamaged},
        {"UnknownFlag", [](uint64_t d) { return AddEntry("a.txt", d, 5, 1, 2); }, 1, kPatchDamaged},
        {"AnyBeforeOnADelta", [](uint64_t d) { return AddEntry("a.txt", d, 5, 2, 1); }, 1, kPatchDamaged},
        {"DataInsideTheManifest", [](uint64_t d) { return AddEntry("a.txt", d - 1, 5); }, 1, kPatchDamaged},
        {"DataPastTheEnd", [](uint64_t d) { return AddEntry("a.txt", d, 6); }, 1, kPatchDamaged},
        {"DataSizeWrapsAround", [](uint64_t d) { return AddEntry("a.txt", d, ~uint64_t(0)); }, 1, kPatchDamaged},
        {"MoreEntriesThanWritten", [](uint64_t d) { return AddEntry("a.txt", d, 5); }, 2, kPatchDamaged},
        {"BytesAfterTheEntries",
         [](uint64_t d) {
             // The extra byte counts towards the manifest size, so d moves on with it and the data
             // offset stays right.
             Bytes b = AddEntry("a.txt", d, 5);
             b.push_back(0);
             return b;
         },
         1, kPatchDamaged},
        {"PathLeaves", [](uint64_t d) { return AddEntry("../a.txt", d, 5); }, 1, kPatchUnsafePath},
        {"SameFileTwice",
         [](uint64_t d) {
             // The names differ only in case, which makes them the same file.
             Bytes b = AddEntry("a.txt", d, 5), c = AddEntry("A.TXT", d, 5);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         },
         2, kPatchUnsafePath},
    };
    for (const Case& c : cases) {
        // The data starts after the manifest, whose size does not depend on the offsets in it.
        Bytes manifest = c.manifest(0);
        // For "a.txt" as an Add the entry is 4 + 5 + 32 + 24 = 65 bytes, so its data starts 65
        // bytes after the header.
        manifest = c.manifest(data + manifest.size());
        Bytes container = Raw(manifest, c.entries, 5);
        // Must pass first, or a bad signature could be mistaken for the refusal under test.
        ASSERT_EQ(Signature(container), kPatchApplied) << c.name;
        EXPECT_EQ(Manifest(container), c.expected) << c.name;
    }
}

}  // namespace
