/*
 * Tests the filter that turns the relative operands of branches into positions, and back. The
 * filter run over a whole buffer serves as the reference for two streaming forms:
 * UnfilteringOutput, which decodes while it is written, and FilteredOldFile, which encodes
 * whatever part is read. All of them run over the same table of inputs, from empty to large random
 * ones. Separate tests check the encoded numbers and branches that cross a block boundary.
 */
#include "MemoryOutput.h"
#include "TestTree.h"
#include "patchlib/core/BranchFilter.h"
#include "patchlib/core/FilteredOldFile.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/UnfilteringOutput.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using patchlib::FilterDirection;

// The filter works in place, so the text is taken by value and the caller's bytes stay unchanged.
std::string Filter(std::string s, FilterDirection direction) {
    patchlib::FilterBranches(reinterpret_cast<uint8_t*>(&s[0]), 0, 0, s.size(), s.size(), direction);
    return s;
}

// Branches everywhere, of every form the filter knows, some cut off by the end or by each other.
std::string Branchy(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    // The pair of zeros needs its explicit length; built from a plain literal, the string would
    // end at the first zero.
    const std::string forms[] = {"\xE8", "\xE9", std::string("\x0F\x84", 2), std::string("\x0F\x8F", 2),
                                 std::string("\x00\x00", 2), "\xFF\xFF"};
    std::string s;
    while (s.size() < size) {
        s += forms[random() % 6];
        // Many bytes are 0xFF or 0, the top bytes of short backward and forward displacements.
        // Purely random operands would mostly point far outside the file.
        s += static_cast<char>(random() % 3 == 0 ? 0xFF : random() % 3 == 0 ? 0 : random());
    }
    s.resize(size);
    return s;
}

struct Input {
    const char* name;
    std::string bytes;
};

// Literals with zero bytes carry their length for the same reason. In the row of E8 bytes each
// opcode can also be an operand byte of the one before, so both directions must agree on where a
// branch starts.
const Input kInputs[] = {
    {"Empty", ""},
    {"CallAtTheEnd", std::string("\x90\xE8\x01\x00\x00", 5)},
    {"CallCutShort", std::string("\x90\x90\xE8\x01\x00\x00", 6)},
    {"JccCutShort", std::string("\x0F\x85\x01\x00\x00", 5)},
    {"LoneEscapeAtTheEnd", "\x0F"},
    {"CallsInARow", std::string(64, '\xE8')},
    {"AllOnes", std::string(100, '\xFF')},
    {"FarTargetsLeftAlone", std::string("\xE8\x00\x00\x00\x12\xE9\x34\x56\x78\x9A", 10)},
    {"Random", patchtest::RandomBytes(300000, 11)},
    {"Branchy", Branchy(300000, 12)},
};

class BranchFilterInputs : public testing::TestWithParam<Input> {};

TEST_P(BranchFilterInputs, DecodingUndoesEncodingExactly) {
    const std::string& bytes = GetParam().bytes;
    std::string encoded = Filter(bytes, FilterDirection::Encode);
    EXPECT_TRUE(Filter(encoded, FilterDirection::Decode) == bytes);
}

// Written in pieces of every size, the output is the file decoded at once.
TEST_P(BranchFilterInputs, UndoneAsWrittenInPieces) {
    const std::string& bytes = GetParam().bytes;
    std::string encoded = Filter(bytes, FilterDirection::Encode);
    // One-byte pieces split every branch across writes, while 1 << 20 is larger than any input and
    // delivers it in one call.
    for (size_t piece : {size_t(1), size_t(5), size_t(4099), size_t(1) << 20}) {
        patchtest::MemoryOutput sink;
        patchlib::UnfilteringOutput out(sink, encoded.size());
        for (size_t at = 0; at < encoded.size(); at += piece)
            ASSERT_EQ(out.Write(encoded.data() + at, std::min(piece, encoded.size() - at)), patchlib::IoStatus::Ok);
        EXPECT_TRUE(sink.bytes == bytes) << "pieces of " << piece;
        // The total size was given at the start, so a byte beyond it must be refused.
        EXPECT_EQ(out.Write("x", 1), patchlib::IoStatus::Failed);
    }
}

// Read anywhere, in any order, the old file's view is the file encoded at once.
TEST_P(BranchFilterInputs, OldFileReadAnywhereAsEncodedWhole) {
    const std::string& bytes = GetParam().bytes;
    std::string encoded = Filter(bytes, FilterDirection::Encode);
    patchlib::MemoryInputFile raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    patchlib::FilteredOldFile old(raw);
    // The scan comes before the first read.
    ASSERT_TRUE(old.Scan());
    ASSERT_EQ(old.Size(), bytes.size());
    std::mt19937 random(5);
    // The check for empty input also keeps the remainder below from dividing by zero.
    for (int i = 0; i < 200 && !bytes.empty(); ++i) {
        // Up to 139999 bytes are read, enough to span more than two blocks of 65536, and the
        // length is clipped to the file's end.
        size_t at = random() % bytes.size(), n = std::min<size_t>(random() % 140000, bytes.size() - at);
        std::string got(n, '\0');
        ASSERT_TRUE(old.ReadAt(at, &got[0], n));
        ASSERT_TRUE(got == encoded.substr(at, n)) << "at " << at << ", " << n << " bytes";
    }
    char byte;
    EXPECT_FALSE(old.ReadAt(bytes.size(), &byte, 1));
}

INSTANTIATE_TEST_SUITE_P(Inputs, BranchFilterInputs, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

TEST(BranchFilter, TurnsTargetsIntoPositions) {
    // Two calls to the same target from different places encode the same.
    std::string code = std::string("\xE8\xFB\x00\x00\x00", 5) + std::string(5, '\x90') + std::string("\xE8\xF1\x00\x00\x00", 5);
    // Operands count from the end of the five-byte call: 5 + 0xFB = 256 for the first and 15 +
    // 0xF1 = 256 for the second. Both become 00 01 00 00, low byte first.
    std::string encoded = Filter(code, FilterDirection::Encode);
    EXPECT_EQ(encoded.substr(1, 4), std::string("\x00\x01\x00\x00", 4));
    EXPECT_EQ(encoded.substr(11, 4), std::string("\x00\x01\x00\x00", 4));
}

// A block boundary cutting through a branch: the block after it starts inside the operand.
TEST(BranchFilter, OldFileBranchAcrossABlockBoundary) {
    // Cut is the number of branch bytes before the boundary: 1 leaves only the opcode there, and 5
    // ends the branch exactly on it.
    for (size_t cut = 1; cut <= 5; ++cut) {
        std::string bytes(1 << 17, '\x90');
        bytes.replace((1 << 16) - cut, 5, std::string("\xE8\x10\x00\x00\x00", 5));
        std::string encoded = Filter(bytes, FilterDirection::Encode);
        patchlib::MemoryInputFile raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        patchlib::FilteredOldFile old(raw);
        ASSERT_TRUE(old.Scan());
        std::string got(8, '\0');
        // Takes four bytes from each side, so both blocks must agree on the same branch.
        ASSERT_TRUE(old.ReadAt((1 << 16) - 4, &got[0], 8));
        EXPECT_TRUE(got == encoded.substr((1 << 16) - 4, 8)) << cut;
    }
}

}  // namespace
