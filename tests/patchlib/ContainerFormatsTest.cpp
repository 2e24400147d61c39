// The two manifest formats: what the maker writes now (format 2, varints and shared path starts)
// and what earlier makers wrote (format 1, fixed-size numbers), which must apply as before.
#include "EngineFixture.h"
#include "RawContainer.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/ContainerWriter.h"
#include "patchlib/core/MemoryFile.h"

#include <functional>

namespace {

using patchlib::Bytes;

// Parses the manifest without a key. A container straight from the writer, not yet signed, reads
// back as kPatchApplied too, so this result says nothing about the signature.
PatchResult ReadBack(const Bytes& container, patchlib::PatchManifest& manifest) {
    patchlib::MemoryInputFile file(container.data(), container.size());
    return patchlib::ReadManifest(file, manifest);
}

// The same patch as an earlier maker wrote it: the format 1 manifest, and the data moved with it.
Bytes AsFormat1(const Bytes& container, const patchlib::SigningKey& key) {
    patchlib::PatchManifest manifest;
    EXPECT_EQ(ReadBack(container, manifest), kPatchApplied);
    Bytes entries;
    // Writes the entries afresh with their data end to end from dataStart, in manifest order, as
    // the copied data must lie. With a start of 1000 and data sizes 3 and 200 the offsets are 1000
    // and 1003; an entry without new content between them gets no offset and moves nothing on.
    const auto put = [&entries, &manifest](uint64_t dataStart) {
        entries.clear();
        uint64_t offset = dataStart;
        for (const patchlib::FileEntry& entry : manifest.entries) {
            patchlib::PutU8(entries, static_cast<uint8_t>(entry.op));
            patchlib::PutU8(entries, entry.flags);
            patchlib::PutU16(entries, static_cast<uint16_t>(entry.path.size()));
            patchlib::PutBytes(entries, entry.path.data(), entry.path.size());
            if (entry.HasBefore()) patchlib::PutBytes(entries, entry.before.data(), entry.before.size());
            if (!entry.HasNew()) continue;
            patchlib::PutBytes(entries, entry.after.data(), entry.after.size());
            patchlib::PutU64(entries, entry.afterSize);
            patchlib::PutU64(entries, offset);
            patchlib::PutU64(entries, entry.dataSize);
            offset += entry.dataSize;
        }
    };
    // The offsets are fixed eight-byte fields, so a first pass with a start of 0 already gives the
    // final manifest size, and the second puts in the real offsets. The argument of the second
    // call is worked out before the lambda clears the entries.
    put(0);
    put(patchlib::kHeaderSize + entries.size());
    Bytes out(container.begin(), container.begin() + patchlib::kHeaderSize);
    out[8] = patchlib::kContainerFormat;
    Bytes sizes;
    patchlib::PutU64(sizes, entries.size());
    // Header bytes 24 to 31 hold the manifest size, 32 to 39 the size of the whole container. The
    // data has to be found by the old manifest size, so it is read from the original, while the
    // copy gets both new sizes.
    const uint64_t dataStart = patchlib::kHeaderSize + patchlib::ByteReader(container.data() + 24, 8).U64();
    const uint64_t dataSize = container.size() - patchlib::kSignatureSize - dataStart;
    patchlib::PutU64(sizes, patchlib::kHeaderSize + entries.size() + dataSize + patchlib::kSignatureSize);
    std::copy(sizes.begin(), sizes.end(), out.begin() + 24);
    out.insert(out.end(), entries.begin(), entries.end());
    // Carries over the data and the old signature's bytes behind it, which keeps the room that the
    // total size counts. The header and manifest have changed, so the container must be signed
    // again.
    out.insert(out.end(), container.begin() + dataStart, container.end());
    patchmaker::SignContainer(out, key);
    return out;
}

class ContainerFormats : public patchtest::EngineFixture {};

// Both patches go into the same install, the second on top of what the first left, so a failed
// apply ends the test at once.
TEST_F(ContainerFormats, AnEarlierMakersPatchAppliesAsBefore) {
    for (int from = 1; from <= 2; ++from) {
        const Bytes format1 = AsFormat1(pairs[from].forward, key);
        ASSERT_EQ(format1[8], patchlib::kContainerFormat);
        // Fixed-size numbers and paths written in full take more room, so this shows that the
        // manifest really was rewritten.
        ASSERT_GT(format1.size(), pairs[from].forward.size());
        patchtest::WriteFile(install / pairs[from].forwardName, Str(format1));
        ASSERT_EQ(Apply(pairs[from].forwardName), kPatchApplied) << from;
        EXPECT_TRUE(InstallTree() == Installed(from + 1)) << from;
    }
}

TEST(CompactManifest, ReadsBackWhatWasWritten) {
    patchlib::ContainerWriter writer(1, 2);
    patchlib::FileEntry add, change, remove;
    add.path = "Textures/Area00012.tex";
    add.afterSize = 300;
    change.op = patchlib::FileOp::Delta;
    change.path = "Textures/Area00017.tex";
    change.before[0] = 1;
    change.after[0] = 2;
    // Needs 41 bits: cut to 32 bits it would read back as 0.
    change.afterSize = uint64_t(1) << 40;
    remove.op = patchlib::FileOp::Delete;
    remove.path = "Text/Old.txt";
    writer.Add(add, Bytes(3, 'a'));
    writer.Add(remove, Bytes());
    // Added last, so its neighbour in the manifest is "Text/Old.txt", with which it has just the
    // four characters "Text" in common.
    writer.Add(change, Bytes(200, 'c'));
    const Bytes container = writer.Finish();
    ASSERT_EQ(container[8], patchlib::kCompactContainerFormat);
    patchlib::PatchManifest manifest;
    ASSERT_EQ(ReadBack(container, manifest), kPatchApplied);
    ASSERT_EQ(manifest.entries.size(), 3u);
    // Counted back from the end, as the length of a compact manifest varies with its contents: 3 +
    // 0 + 200 bytes of data, then the signature. The removed file has no data, so the changed
    // file's data starts 3 bytes in.
    const uint64_t dataStart = container.size() - patchlib::kSignatureSize - 203;
    EXPECT_EQ(manifest.entries[0].path, add.path);
    EXPECT_EQ(manifest.entries[0].dataOffset, dataStart);
    EXPECT_EQ(manifest.entries[0].dataSize, 3u);
    EXPECT_EQ(manifest.entries[1].path, remove.path);
    EXPECT_EQ(manifest.entries[2].path, change.path);
    EXPECT_EQ(manifest.entries[2].before, change.before);
    EXPECT_EQ(manifest.entries[2].after, change.after);
    EXPECT_EQ(manifest.entries[2].afterSize, change.afterSize);
    EXPECT_EQ(manifest.entries[2].dataOffset, dataStart + 3);
    EXPECT_EQ(manifest.entries[2].dataSize, 200u);
}

// An Add entry of format 2: op, flags, shared start, rest of the path, after digest, sizes.
Bytes AddEntry(uint64_t shared, const std::string& rest, uint64_t dataSize, uint64_t restSize = ~uint64_t(0)) {
    Bytes e{1, 0};
    patchlib::PutVarint(e, shared);
    // A given restSize is written in place of the true length while the bytes of the path stay as
    // they are, so the entry can claim more than it holds.
    patchlib::PutVarint(e, restSize == ~uint64_t(0) ? rest.size() : restSize);
    patchlib::PutBytes(e, rest.data(), rest.size());
    e.resize(e.size() + 32, 0);
    patchlib::PutVarint(e, 4);
    patchlib::PutVarint(e, dataSize);
    return e;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CompactManifest, ManifestThatDoesNotAddUpIsRefused) {
    Bytes overlong = AddEntry(0, "a.txt", 5);
    overlong.resize(overlong.size() - 2);  // the after size and the data size, as 11 bytes and 1
    // A 64-bit number needs at most ten groups of seven bits. Ten bytes that each announce
    // another, then a 0, make eleven, too long even though the value is only 0.
    overlong.insert(overlong.end(), 10, 0x80);
    overlong.push_back(0);
    overlong.push_back(5);
    struct Case {
        const char* name;
        Bytes manifest;
        uint32_t entries;
        PatchResult expected;
    };
    // Format 2 entries carry no offsets, so their data sizes must add up to exactly the 5 bytes
    // each container holds: 2 + 3 passes, 4 and 6 do not. A shared start counts characters of the
    // path before: 5 of "Data/a.txt" and "b.txt" give "Data/b.txt", while 6 of the five in "a.txt"
    // is refused.
    const Case cases[] = {
        {"Good", AddEntry(0, "a.txt", 5), 1, kPatchApplied},
        {"SharesTheFolderBefore", Joined(AddEntry(0, "Data/a.txt", 2), AddEntry(5, "b.txt", 3)), 2, kPatchApplied},
        {"SharesMoreThanThePathBefore", Joined(AddEntry(0, "a.txt", 2), AddEntry(6, "b", 3)), 2, kPatchDamaged},
        {"FirstPathSharesAStart", AddEntry(1, "a.txt", 5), 1, kPatchDamaged},
        {"PathLongerThanAnyPatchHolds", AddEntry(0, "a.txt", 5, 65536), 1, kPatchDamaged},
        {"RestPastTheManifest", AddEntry(0, "a.txt", 5, 200), 1, kPatchDamaged},
        {"DataShortOfTheSignature", AddEntry(0, "a.txt", 4), 1, kPatchDamaged},
        {"DataPastTheEnd", AddEntry(0, "a.txt", 6), 1, kPatchDamaged},
        {"OverlongVarint", overlong, 1, kPatchDamaged},
        {"SameFileTwice", Joined(AddEntry(0, "a.txt", 2), AddEntry(0, "A.TXT", 3)), 2, kPatchUnsafePath},
    };
    for (const Case& c : cases) {
        patchlib::PatchManifest manifest;
        EXPECT_EQ(
            ReadBack(patchtest::RawContainer(patchlib::kCompactContainerFormat, c.manifest, c.entries, 5), manifest),
            c.expected)
            << c.name;
    }
}

}  // namespace
