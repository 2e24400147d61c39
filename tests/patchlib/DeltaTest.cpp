/*
 * Encodes a delta between two strings, decodes it again, and checks both the result and the size.
 * The round trips run over a table of edits, each with a cap on its delta, made from fixed seeds
 * so that the sizes can be relied on. The decoder tests then feed it bad input: first a good delta
 * damaged in one place, then deltas put together by hand around a single op record. Each bad input
 * must end in kPatchCorruptData.
 */
#include "DecodeDelta.h"
#include "TestTree.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/Zlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using patchlib::Bytes;
using patchtest::RandomBytes;

// The pointer is good only while the string lives and is not changed.
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Bytes Encode(const std::string& from, const std::string& to) {
    return patchlib::EncodeDelta(Data(from), from.size(), Data(to), to.size());
}

using patchtest::DecodeDelta;

struct Change {
    const char* name;
    std::string from;
    std::function<std::string(const std::string&)> edit;
    size_t maxDelta;  // the delta must stay this small
};

// Steps are 1 to 2 * every bytes long, so about every on average: with 100, some 2000 of the
// 200000 bytes in kBase are overwritten.
std::string ScatterBytes(std::string s, size_t every, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = random() % every; i < s.size(); i += 1 + random() % (2 * every)) s[i] = static_cast<char>(random());
    return s;
}

// Keeps the length, and regions may overlap. The string must be longer than length: at equal sizes
// the remainder would be taken by zero, and a shorter string would wrap the subtraction around.
std::string ReplaceRegions(std::string s, size_t count, size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t n = 0; n < count; ++n) {
        size_t at = random() % (s.size() - length);
        s.replace(at, length, RandomBytes(length, random()));
    }
    return s;
}

class DeltaRoundTrip : public testing::TestWithParam<Change> {};

TEST_P(DeltaRoundTrip, RebuildsTheNewFileAndStaysSmall) {
    const Change& change = GetParam();
    std::string to = change.edit(change.from);
    Bytes delta = Encode(change.from, to);
    std::string rebuilt;
    // The new size is handed over apart from the delta, and has to match the one the delta states.
    ASSERT_EQ(DecodeDelta(delta, change.from, to.size(), rebuilt), kPatchApplied);
    EXPECT_TRUE(rebuilt == to);
    EXPECT_LE(delta.size(), change.maxDelta);
}

// Random bytes hardly compress, so a small delta can come only from finding the pieces in the old
// file.
const std::string kBase = RandomBytes(200000, 7);
// Lines alike in all but their numbers, such as "item 7919 costs 1" and "item 5831 costs 2", give
// many short false matches. The item numbers do not repeat before 10007 lines, more than the text
// has.
const std::string kText = [] {
    std::string s;
    for (int i = 0; s.size() < 150000; ++i)
        s += "item " + std::to_string(i * 7919 % 10007) + " costs " + std::to_string(i % 97) + "\n";
    return s;
}();

// The caps follow from the new bytes an edit brings: 3000 inserted random bytes may take 3400, and
// 20 regions of 100 may take 2500. Deleting or moving blocks brings none, so 300 has to cover the
// header and the few copies.
INSTANTIATE_TEST_SUITE_P(
    Changes, DeltaRoundTrip,
    testing::Values(
        Change{"BothEmpty", "", [](const std::string&) { return std::string(); }, 200},
        Change{"FromEmpty", "", [](const std::string&) { return RandomBytes(5000, 1); }, 5200},
        Change{"ToEmpty", kBase, [](const std::string&) { return std::string(); }, 200},
        Change{"Identical", kBase, [](const std::string& s) { return s; }, 200},
        Change{"ShorterThanABlock", "abc", [](const std::string&) { return std::string("abd"); }, 200},
        Change{"InsertInTheMiddle", kBase,
               [](const std::string& s) { return s.substr(0, 90000) + RandomBytes(3000, 2) + s.substr(90000); }, 3400},
        Change{"DeleteInTheMiddle", kBase, [](const std::string& s) { return s.substr(0, 50000) + s.substr(70000); },
               300},
        Change{"MovedBlocks", kBase, [](const std::string& s) { return s.substr(120000) + s.substr(0, 120000); }, 300},
        Change{"ScatteredBytes", kBase, [](const std::string& s) { return ScatterBytes(s, 100, 3); }, 10000},
        Change{"ReplacedRegions", kBase, [](const std::string& s) { return ReplaceRegions(s, 20, 100, 4); }, 2500},
        Change{"EditedText", kText, [](const std::string& s) { return ReplaceRegions(s, 30, 20, 5); }, 2000},
        Change{"Zeros", std::string(100000, '\0'), [](const std::string& s) { return s + std::string(5000, '\0'); },
               300}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// Damaged deltas end in a defined refusal, never a read outside the data.
TEST(DeltaDecoder, RefusesDamagedDeltas) {
    std::string from = kBase, to = ReplaceRegions(kBase, 5, 300, 9);
    Bytes good = Encode(from, to);
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
        // What the decoder is told to expect, which OtherNewSize sets one above what the delta
        // says.
        uint64_t newSize;
    };
    const Damage damages[] = {
        {"TruncatedHeader", [](Bytes& d) { d.resize(10); }, to.size()},
        {"TruncatedStreams", [](Bytes& d) { d.resize(d.size() - 5); }, to.size()},
        {"WrongFormat", [](Bytes& d) { d[0] = 2; }, to.size()},
        {"WrongOldSize", [](Bytes& d) { d[1] ^= 1; }, to.size()},
        {"StreamSizesOverflow",
         [](Bytes& d) {
             // Byte 0 is the format, 1 to 8 the old size, 9 to 16 the new size, and from 17 on
             // come the stream sizes. The first becomes the largest 64-bit number, so adding the
             // others wraps around.
             for (int i = 0; i < 8; ++i) d[17 + i] = 0xFF;
         },
         to.size()},
        {"OtherNewSize", [](Bytes&) {}, to.size() + 1},
        {"GarbageStreams",
         [](Bytes& d) {
             // Leaves the header whole, so the sizes still add up and the damage shows only in the
             // streams.
             for (size_t i = patchlib::kDeltaHeaderSize; i < d.size(); ++i) d[i] ^= 0x5A;
         },
         to.size()},
    };
    for (const Damage& damage : damages) {
        Bytes delta = good;
        damage.apply(delta);
        std::string out;
        EXPECT_EQ(DecodeDelta(delta, from, damage.newSize, out), kPatchCorruptData) << damage.name;
    }
}

// Ops that point outside the old file or past the new size are refused.
TEST(DeltaDecoder, RefusesCopiesOutsideTheOldFile) {
    std::string from = kBase.substr(0, 1000);
    struct Ops {
        const char* name;
        Bytes ops;
    };
    auto record = [](uint64_t kind, uint64_t length, int64_t move) {
        Bytes b;
        // The kind sits in the low two bits: kind 1 and length 10 give 41. ZigZag keeps small
        // moves short either way, so -1 is written as 1.
        patchlib::PutVarint(b, length << 2 | kind);
        patchlib::PutVarint(b, patchlib::ZigZag(move));
        return b;
    };
    // The old file has 1000 bytes and the new one 100. A move of 995 with length 10 would end at
    // 1005, and a length of 200 fits the old file but not the new.
    const Ops cases[] = {
        {"PastTheEnd", record(1, 10, 995)},     {"BeforeTheStart", record(1, 10, -1)},
        {"HugeMove", record(1, 10, INT64_MIN)}, {"LongerThanTheNewFile", record(1, 200, 0)},
        {"ZeroLength", record(1, 0, 0)},        {"UnknownKind", record(3, 10, 0)},
    };
    for (const Ops& c : cases) {
        Bytes ops = patchlib::Deflate(c.ops.data(), c.ops.size()), none = patchlib::Deflate(nullptr, 0);
        Bytes delta;
        patchlib::PutU8(delta, patchlib::kDeltaFormat);
        patchlib::PutU64(delta, from.size());
        // The same 100 that is passed to DecodeDelta below, as a mismatch would be refused by
        // itself.
        patchlib::PutU64(delta, 100);
        patchlib::PutU64(delta, ops.size());
        patchlib::PutU64(delta, none.size());
        patchlib::PutU64(delta, none.size());
        patchlib::PutBytes(delta, ops.data(), ops.size());
        patchlib::PutBytes(delta, none.data(), none.size());
        patchlib::PutBytes(delta, none.data(), none.size());
        std::string out;
        EXPECT_EQ(DecodeDelta(delta, from, 100, out), kPatchCorruptData) << c.name;
    }
}

}  // namespace
