// The executable delta applied in the 32-bit engine to an old file past 4 GiB: a sparse 5 GB file
// whose only bytes sit near its end, copied from there with changes, as they are and remapped.
#include "MemoryOutput.h"
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/OffsetMap.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/ZeroRunSource.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/win32/Win32FileSystem.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using patchlib::Bytes;

// 5368709120 bytes, more than the 4294967296 that 32 bits can count, so an offset cut to 32 bits
// would land far from the tail.
constexpr uint64_t kOldSize = 5ull << 30;
constexpr size_t kTail = 4096;
constexpr uint64_t kTailAt = kOldSize - kTail;

// Code at the end of the file: a call back into the first bytes of the file, and a jump on.
std::string Tail() {
    // The fixed seed gives the same bytes on each call; SetUp writes them to the file and the test
    // calls again to know what it holds.
    std::string tail = patchtest::RandomBytes(kTail, 3);
    // Turns the bytes that can begin a call, a jump or a two-byte conditional jump into NOPs, so
    // that the two branches planted below are not lost among chance ones.
    for (char& c : tail)
        if (c == '\xE8' || c == '\xE9' || c == '\x0F') c = '\x90';
    // The displacement counts from the end of the five-byte call, at kTailAt + 105, to offset
    // 0x100. That distance does not fit 32 bits; the cast keeps its low half, 0xC0001097, which
    // reaches 0x100 modulo 2^32.
    uint32_t back = static_cast<uint32_t>(0x100 - (kTailAt + 100 + 5));
    tail[100] = '\xE8';
    for (int i = 0; i < 4; ++i) tail[101 + i] = static_cast<char>(back >> (8 * i));
    // The jump ends at 205 and goes 16 bytes on, to 221 within the tail. The length 5 is given
    // because the literal contains zero bytes.
    tail.replace(200, 5, std::string("\xE9\x10\x00\x00\x00", 5));
    return tail;
}

// Builds a delta by hand. The first three control numbers copy nothing and move the old position
// to kTailAt, as a zigzag number because moves are signed; the next three copy kTail bytes with
// differences and add nothing new.
Bytes Delta(const patchlib::OffsetMap& branches, const std::string& oldView, const std::string& wanted) {
    Bytes control, diff(kTail);
    for (uint64_t v :
         {uint64_t(0), uint64_t(0), patchlib::ZigZag(int64_t(kTailAt)), uint64_t(kTail), uint64_t(0), uint64_t(0)})
        patchlib::PutVarint(control, v);
    // The difference is taken modulo 256 against the remapped view, since the engine adds it after
    // remapping the old bytes.
    for (size_t i = 0; i < kTail; ++i) diff[i] = static_cast<uint8_t>(wanted[i] - oldView[i]);
    Bytes tokens = patchlib::ZeroRunTokens(diff.data(), diff.size());
    Bytes raw[5] = {branches.Encode(), patchlib::OffsetMap().Encode(), control, tokens, Bytes()};
    Bytes out;
    patchlib::PutU8(out, patchlib::kExecutableDeltaFormat);
    patchlib::PutU64(out, kOldSize);
    patchlib::PutU64(out, kTail);
    Bytes streams[5];
    // Each stream adds its method and packed size to the header, nine bytes each after the first
    // 17. The packed data follows only when all five are listed.
    for (int i = 0; i < 5; ++i) {
        streams[i] = patchlib::Deflate(raw[i].data(), raw[i].size());
        patchlib::PutU8(out, static_cast<uint8_t>(patchlib::ContentMethod::Zlib));
        patchlib::PutU64(out, streams[i].size());
    }
    for (const Bytes& s : streams) patchlib::PutBytes(out, s.data(), s.size());
    return out;
}

class LargeOldFile : public testing::Test {
protected:
    void SetUp() override {
        // Makes the folder current, so the bare name Big.dat means the same file here and in the
        // test.
        folder_.Enter();
        HANDLE file = CreateFileA("Big.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(kTailAt);
        DWORD written = 0;
        std::string tail = Tail();
        // Writing starts far beyond the end of the empty file; the bytes skipped read as zeros.
        bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                  WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr) && written == kTail;
        CloseHandle(file);
        ASSERT_TRUE(ok);
    }
    testsupport::TempFolder folder_{"large"};
};

TEST_F(LargeOldFile, CopiesFromPast4GiBAsItIsAndRemapped) {
    patchlib::Win32FileSystem fs;
    patchlib::IoStatus status;
    std::unique_ptr<patchlib::InputFile> old = fs.OpenRead("Big.dat", status);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->Size(), kOldSize);
    std::string tail = Tail(), wanted = tail;
    // Both changes lie outside the call at 100 and the jump at 200, so the differences stay apart
    // from the remapping.
    wanted[7] ^= 0x5A, wanted[3000] ^= 0x01;

    // The call's target moved unlike the call, and so did the jump's.
    const patchlib::OffsetMap none, moved({{0x80, 0x40}, {kTailAt, 0x10}, {kTailAt + 210, -0x20}});
    // In moved, the call at 100 falls under the move 0x10 and its target under 0x40. The jump at
    // 200 also falls under 0x10, but its target at 221 lies past 210 and moves by -0x20. Both
    // displacements therefore have to change.
    for (const patchlib::OffsetMap* branches : {&none, &moved}) {
        std::string view = tail;
        patchlib::RemapBranches(reinterpret_cast<uint8_t*>(&view[0]), kTailAt, kTailAt, kOldSize, kOldSize, *branches);
        if (branches == &moved) {
            // Without a visible change to both branches the second round would only repeat the
            // first.
            ASSERT_TRUE(view.compare(100, 5, tail, 100, 5) != 0 && view.compare(200, 5, tail, 200, 5) != 0);
        }
        Bytes delta = Delta(*branches, view, wanted);
        patchlib::MemoryInputFile container(delta.data(), delta.size());
        patchtest::MemoryOutput out;
        ASSERT_EQ(patchlib::ApplyDelta(container, 0, delta.size(), *old, kTail, out), kPatchApplied);
        EXPECT_TRUE(out.bytes == wanted);
    }
}

}  // namespace
