#include "TestTree.h"
#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/RemappedOldFile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using patchlib::OffsetMap;

// Everything after offset 1000 moved 40 bytes on, everything after 150000 back by 7.
const OffsetMap kMap({{1000, 40}, {150000, -7}});
const OffsetMap kNoMap;

std::string Remapped(std::string s, const OffsetMap& map = kMap) {
    patchlib::RemapBranches(reinterpret_cast<uint8_t*>(&s[0]), 0, 0, s.size(), s.size(), map);
    return s;
}

// Branches everywhere, of every form the remapping knows, some cut off by the end or each other.
std::string Branchy(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const std::string forms[] = {
        "\xE8", "\xE9", std::string("\x0F\x84", 2), std::string("\x0F\x8F", 2), std::string("\x00\x00", 2), "\xFF\xFF"};
    std::string s;
    while (s.size() < size) {
        s += forms[random() % 6];
        s += static_cast<char>(random() % 3 == 0 ? 0xFF : random() % 3 == 0 ? 0 : random());
    }
    s.resize(size);
    return s;
}

struct Input {
    const char* name;
    std::string bytes;
};

const Input kInputs[] = {
    {"Empty", ""},
    {"CallAtTheEnd", std::string("\x90\xE8\x01\x00\x00", 5)},
    {"CallCutShort", std::string("\x90\x90\xE8\x01\x00\x00", 6)},
    {"JccCutShort", std::string("\x0F\x85\x01\x00\x00", 5)},
    {"LoneEscapeAtTheEnd", "\x0F"},
    {"CallsInARow", std::string(64, '\xE8')},
    {"AllOnes", std::string(100, '\xFF')},
    {"Random", patchtest::RandomBytes(300000, 11)},
    {"Branchy", Branchy(300000, 12)},
    // More blocks than are kept: reads far ahead remap the blocks between, reads back remap again.
    {"LongerThanTheKeptBlocks", Branchy(20 << 20, 13)},
};

class OldFileInputs : public testing::TestWithParam<Input> {};

// Read anywhere, in any order, as the applier reads it, the old file is what the patch maker
// matched against: the whole file remapped at once.
TEST_P(OldFileInputs, ReadAnywhereAsRemappedWhole) {
    const std::string& bytes = GetParam().bytes;
    std::string remapped = Remapped(bytes);
    patchlib::MemoryInputFile raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    patchlib::RemappedOldFile old(raw, kMap, kNoMap);
    ASSERT_TRUE(old.Scan());
    ASSERT_EQ(old.Size(), bytes.size());
    std::mt19937 random(5);
    for (int i = 0; i < 200 && !bytes.empty(); ++i) {
        size_t at = random() % bytes.size(), n = std::min<size_t>(random() % 140000, bytes.size() - at);
        std::string got(n, '\0');
        ASSERT_TRUE(old.ReadAt(at, &got[0], n));
        ASSERT_TRUE(got == remapped.substr(at, n)) << "at " << at << ", " << n << " bytes";
    }
    char byte;
    EXPECT_FALSE(old.ReadAt(bytes.size(), &byte, 1));
}

INSTANTIATE_TEST_SUITE_P(Inputs, OldFileInputs, testing::ValuesIn(kInputs),
                         [](const testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

TEST(BranchRemap, PointsBranchesWhereTheirPiecesWent) {
    std::string code(200000, '\x90');
    auto put = [&](size_t at, const char* opcode, size_t opcodeSize, uint32_t target) {
        uint32_t rel = static_cast<uint32_t>(target - (at + opcodeSize + 4));
        code.replace(at, opcodeSize, opcode, opcodeSize);
        for (int i = 0; i < 4; ++i) code[at + opcodeSize + i] = static_cast<char>(rel >> (8 * i));
    };
    put(10, "\xE8", 1, 500);             // both before the first piece: unchanged
    put(20, "\xE9", 1, 2000);            // to code that moved 40 on
    put(3000, "\x0F\x85", 2, 100);       // from code that moved 40 on, to code that stayed
    put(160000, "\xE8", 1, 5000);        // from code that moved back 7 to code that moved 40 on
    put(170000, "\xE8", 1, 0x7FFFFFFF);  // outside the file: unchanged
    std::string remapped = Remapped(code);
    auto operand = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(remapped[at + i]);
        return v;
    };
    EXPECT_EQ(operand(11), uint32_t(500 - 15));
    EXPECT_EQ(operand(21), uint32_t(2000 + 40 - 25));
    EXPECT_EQ(operand(3002), uint32_t(100 - (3006 + 40)));
    EXPECT_EQ(operand(160001), uint32_t(5000 + 40 - (160005 - 7)));
    EXPECT_EQ(operand(170001), uint32_t(0x7FFFFFFF - 170005));
    EXPECT_TRUE(Remapped(code, OffsetMap()) == code);
}

// A block boundary cutting through a branch: the block after it starts inside the operand.
TEST(BranchRemap, OldFileBranchAcrossABlockBoundary) {
    for (size_t cut = 1; cut <= 5; ++cut) {
        std::string bytes(1 << 17, '\x90');
        bytes.replace((1 << 16) - cut, 5, std::string("\xE8\x10\x00\x00\x00", 5));
        std::string remapped = Remapped(bytes);
        patchlib::MemoryInputFile raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        patchlib::RemappedOldFile old(raw, kMap, kNoMap);
        ASSERT_TRUE(old.Scan());
        std::string got(8, '\0');
        ASSERT_TRUE(old.ReadAt((1 << 16) - 4, &got[0], 8));
        EXPECT_TRUE(got == remapped.substr((1 << 16) - 4, 8)) << cut;
    }
}

TEST(OffsetMap, DecodesWhatItEncodesAndRefusesDisorder) {
    patchlib::Bytes encoded = kMap.Encode();
    struct Source : patchlib::ByteSource {
        patchlib::Bytes bytes;
        size_t at = 0;
        bool Read(void* out, size_t size) override {
            if (size > bytes.size() - at) return false;
            std::memcpy(out, bytes.data() + at, size);
            at += size;
            return true;
        }
        bool Finished() override { return at == bytes.size(); }
    };
    Source good;
    good.bytes = encoded;
    OffsetMap decoded;
    ASSERT_TRUE(decoded.Decode(good, 2));
    EXPECT_TRUE(good.Finished());
    for (uint64_t offset : {0u, 999u, 1000u, 149999u, 150000u, 200000u})
        EXPECT_EQ(decoded.Map(offset), kMap.Map(offset));

    Source tooMany;
    tooMany.bytes = encoded;
    EXPECT_FALSE(decoded.Decode(tooMany, 1));
    Source sameStart;
    sameStart.bytes = {2, 5, 0, 0, 0};  // two pieces, the second at the first's start
    EXPECT_FALSE(decoded.Decode(sameStart, 2));
    Source past;
    past.bytes = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 2, 0};  // start overflows
    EXPECT_FALSE(decoded.Decode(past, 2));
    Source cut;
    cut.bytes = {3, 5, 0};
    EXPECT_FALSE(decoded.Decode(cut, 3));
}

}  // namespace
