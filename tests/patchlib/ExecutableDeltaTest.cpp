/*
 * Encodes pairs of old and new data as executable deltas, decodes them again and compares the
 * bytes. The pairs come from small generators whose programs are linked twice, before and after an
 * insertion, so that calls and addresses shift as in a real rebuild. The size tests weigh the same
 * pairs with and without remapping, and the refusal tests feed cut, altered or hand-built deltas
 * to the decoder. Both halves of a pair must start from the same seed, or they would have nothing
 * in common to match.
 */
#include "DecodeDelta.h"
#include "EncodeExecutable.h"
#include "FakePe.h"
#include "TestTree.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using patchlib::Bytes;
using patchtest::RandomBytes;

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

using patchtest::EncodeExecutable;

using patchtest::DecodeDelta;

// Code as a compiler lays it out: functions of straight-line bytes that call one another with
// E8 rel32. Relinked after a change, every call whose caller and callee moved apart changes.
struct FakeProgram {
    // Either literal bytes or a call, never both: empty `bytes` is what marks a call, so a literal
    // piece needs at least one byte.
    struct Piece {
        std::string bytes;
        size_t call = 0;  // the function called, when `bytes` is empty
    };
    std::vector<std::vector<Piece>> functions;

    // Each function gets 3 to 14 pieces, about a third of them calls and the rest 4 to 43 literal
    // bytes. A call may name any function, itself or a later one included.
    explicit FakeProgram(uint32_t seed, size_t count = 400) {
        std::mt19937 random(seed);
        functions.resize(count);
        for (auto& pieces : functions)
            for (int n = 3 + random() % 12; n > 0; --n)
                pieces.push_back(random() % 3 ? Piece{RandomBytes(4 + random() % 40, random())}
                                              : Piece{"", random() % count});
    }

    // Lays out the functions twice: the first pass finds where each starts, since a call may point
    // forward to one not yet written, and the second writes the bytes. The 5 counted for a call
    // must match the opcode and four address bytes written below.
    std::string Link() const {
        std::vector<size_t> starts;
        size_t at = 0;
        for (const auto& pieces : functions) {
            starts.push_back(at);
            for (const Piece& piece : pieces) at += piece.bytes.empty() ? 5 : piece.bytes.size();
        }
        std::string image;
        for (const auto& pieces : functions)
            for (const Piece& piece : pieces) {
                if (!piece.bytes.empty()) {
                    image += piece.bytes;
                    continue;
                }
                // The distance counts from the end of the call, hence the 5, and is taken before
                // the opcode is appended. A backward call wraps to its two's complement: from
                // offset 100 to a function at 40 it is 40 - 105 = -65, stored as BF FF FF FF.
                uint32_t rel = static_cast<uint32_t>(starts[piece.call] - (image.size() + 5));
                image += '\xE8';
                for (int i = 0; i < 4; ++i) image += static_cast<char>(rel >> (8 * i));
            }
        return image;
    }
};

// The second insertion counts in code already grown by the first, so it falls at 0x20FC0 of the
// original. Targets below 0x9000 stay, those from there up to 0x20FC0 move by 0x40 and the later
// ones by 0x50.
std::string RelinkedImage(uint32_t seed) {
    patchtest::FakePe pe(seed);
    pe.Insert(0x9000, 0x40, seed + 1);
    pe.Insert(0x21000, 0x10, seed + 2);
    return pe.Link();
}

// Builds the program of `seed` again and appends 30 bytes to a random function six times, so the
// functions behind each edit start later. The 400 must not exceed the constructor's default count,
// or the index would leave the vector.
std::string Rebuilt(uint32_t seed) {
    FakeProgram program(seed);
    std::mt19937 random(seed + 1);
    for (int edit = 0; edit < 6; ++edit) program.functions[random() % 400].push_back({RandomBytes(30, random())});
    return program.Link();
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct Change {
    const char* name;
    std::string from, to;
};

const std::string kBase = RandomBytes(200000, 7);

class ExecutableDeltaRoundTrip : public testing::TestWithParam<Change> {};

TEST_P(ExecutableDeltaRoundTrip, RebuildsTheNewFileRemappedOrNot) {
    const Change& change = GetParam();
    for (bool remapped : {true, false}) {
        Bytes delta = EncodeExecutable(change.from, change.to, remapped);
        std::string rebuilt;
        // The decoder is told the new size beforehand; the refusal tests below give it a wrong
        // one.
        ASSERT_EQ(DecodeDelta(delta, change.from, change.to.size(), rebuilt), kPatchApplied);
        EXPECT_TRUE(rebuilt == change.to);
    }
}

// The edge cases include a move backwards in the old file (Moved copies its last 80000 bytes
// first), data that matches itself everywhere (Zeros), and an E8 with only one or three bytes
// behind it, where a full four-byte operand would reach past the end.
INSTANTIATE_TEST_SUITE_P(
    Changes, ExecutableDeltaRoundTrip,
    testing::Values(Change{"BothEmpty", "", ""}, Change{"FromEmpty", "", RandomBytes(5000, 1)},
                    Change{"ToEmpty", kBase, ""}, Change{"Identical", kBase, kBase}, Change{"OneByte", "a", "b"},
                    Change{"Inserted", kBase, kBase.substr(0, 90000) + RandomBytes(3000, 2) + kBase.substr(90000)},
                    Change{"Moved", kBase, kBase.substr(120000) + kBase.substr(0, 120000)},
                    Change{"Zeros", std::string(100000, '\0'), std::string(105000, '\0')},
                    Change{"CallAtTheEnd", kBase + "\xE8\x01", kBase + "\xE8\x01\x02\x03"},
                    Change{"RelinkedCode", FakeProgram(3).Link(), Rebuilt(3)},
                    Change{"RelinkedImage", patchtest::FakePe(3).Link(), RelinkedImage(3)}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// Relinked code is what the remapping is for: far smaller than without it, and than the block
// delta, which sees every changed call as a change.
TEST(ExecutableDelta, RelinkedCodeCostsLittle) {
    std::string from = FakeProgram(9).Link(), to = Rebuilt(9);
    size_t remapped = EncodeExecutable(from, to).size();
    // Doubling the left side asks for less than half the size, here and against the block delta.
    EXPECT_LT(remapped * 2, EncodeExecutable(from, to, false).size());
    EXPECT_LT(remapped * 2, patchlib::EncodeDelta(Data(from), from.size(), Data(to), to.size()).size());
}

// So is a program image whose absolute addresses moved with the code they point to.
TEST(ExecutableDelta, RelinkedImageCostsLittle) {
    std::string from = patchtest::FakePe(6).Link(), to = RelinkedImage(6);
    Bytes delta = EncodeExecutable(from, to);
    // The header is one format byte and two 8-byte sizes, 17 in all, followed by 9 bytes for each
    // stream: one byte and then its 8-byte length. Skipping the first stream's 9 and the second's
    // leading byte gives 27, where the address map's length stands. A map without entries would
    // deflate to just a few bytes.
    patchlib::ByteReader addressMap(delta.data() + 17 + 9 + 1, 8);
    EXPECT_GT(addressMap.U64(), 16u) << "the address map's stream";
    EXPECT_LT(delta.size() * 5, EncodeExecutable(from, to, false).size() * 3);  // what is left is mostly the new table
}

// Damage of every kind ends in a defined refusal, never a read outside the data.
TEST(ExecutableDelta, RefusesDamagedDeltas) {
    std::string from = FakeProgram(4).Link(), to = Rebuilt(4);
    Bytes good = EncodeExecutable(from, to);
    std::string out;
    // The steps grow with the size: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on. The
    // header is cut almost everywhere while a long delta still takes few rounds, and the whole
    // delta is never among the cuts.
    for (size_t size = 0; size < good.size(); size += 1 + size / 8) {
        Bytes cut(good.begin(), good.begin() + size);
        EXPECT_EQ(DecodeDelta(cut, from, to.size(), out), kPatchCorruptData) << "cut to " << size;
    }
    EXPECT_EQ(DecodeDelta(good, from, to.size() + 1, out), kPatchCorruptData);
    EXPECT_EQ(DecodeDelta(good, from.substr(1), to.size(), out), kPatchCorruptData);
    std::mt19937 random(2);
    for (int i = 0; i < 300; ++i) {
        Bytes bad = good;
        // The mask is 1 to 255, never 0, so the chosen byte always changes.
        bad[random() % bad.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        PatchResult result = DecodeDelta(bad, from, to.size(), out);
        // A changed byte may still decode, so success is accepted as long as the size is right;
        // the content is not compared.
        if (result == kPatchApplied) EXPECT_EQ(out.size(), to.size());
        else EXPECT_EQ(result, kPatchCorruptData);
    }
}

// Control records that reach outside the old file or past the new size are refused.
TEST(ExecutableDelta, RefusesRunsOutsideTheFiles) {
    std::string from = kBase.substr(0, 1000);
    struct Case {
        const char* name;
        uint64_t run, insert;
        int64_t move;
        Bytes map;
    };
    // A map opens with its number of entries: `none` has zero and `oneMove` one. MapCutShort
    // announces two but carries one, and MapTooLong has a byte left after announcing none.
    const Bytes none = {0}, oneMove = {1, 0, 2};
    // The old file has 1000 bytes and the new one 100, and most cases miss by one: 50 + 51 = 101
    // new bytes, 10 - 11 = -1 and 10 + 991 = 1001 in the old file.
    const Case cases[] = {
        {"RunPastTheOldEnd", 1001, 0, 0, none},     {"RunPastTheNewEnd", 101, 0, 0, none},
        {"InsertPastTheNewEnd", 50, 51, 0, none},   {"MoveBeforeTheStart", 10, 0, -11, none},
        {"MovePastTheOldEnd", 10, 0, 991, oneMove}, {"HugeMove", 10, 0, INT64_MIN, oneMove},
        {"MapCutShort", 10, 0, 0, {2, 0, 2}},       {"MapTooLong", 10, 0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        Bytes control;
        patchlib::PutVarint(control, c.run);
        patchlib::PutVarint(control, c.insert);
        patchlib::PutVarint(control, patchlib::ZigZag(c.move));
        // A second record of 90 follows the first. With a first run of 10 and no insertion the two
        // fill the 100 new bytes exactly, so the map cases do not fail on the total.
        patchlib::PutVarint(control, 90);
        patchlib::PutVarint(control, 0);
        patchlib::PutVarint(control, 0);
        // The order is fixed: two maps, the control records, then two data streams.
        Bytes streams[5] = {patchlib::Deflate(c.map.data(), c.map.size()),
                            patchlib::Deflate(c.map.data(), c.map.size()),
                            patchlib::Deflate(control.data(), control.size()), patchlib::Deflate(Data(kBase), 200),
                            patchlib::Deflate(Data(kBase), 200)};
        Bytes delta;
        patchlib::PutU8(delta, patchlib::kExecutableDeltaFormat);
        patchlib::PutU64(delta, from.size());
        patchlib::PutU64(delta, 100);
        for (const Bytes& s : streams) patchlib::PutU8(delta, 1), patchlib::PutU64(delta, s.size());
        for (const Bytes& s : streams) patchlib::PutBytes(delta, s.data(), s.size());
        std::string out;
        EXPECT_EQ(DecodeDelta(delta, from, 100, out), kPatchCorruptData) << c.name;
    }
}

TEST(ExecutableDelta, KnowsX86Programs) {
    std::string pe(0x200, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[0x3C] = char(0x80);
    // The length is given because the text holds zero bytes. The last two are the machine number
    // 0x014C, low byte first.
    pe.replace(0x80, 6, std::string("PE\0\0\x4C\x01", 6));
    struct Case {
        const char* name;
        std::string bytes;
        bool program;
    };
    // `cut` ends right after the signature, before the machine number at 0x84. `farHeader` turns
    // the header offset into 0x7F80, far past the 0x200 bytes there are.
    std::string amd64 = pe, arm = pe, farHeader = pe, cut = pe.substr(0, 0x84);
    amd64.replace(0x84, 2, "\x64\x86");
    arm.replace(0x84, 2, std::string("\x64\xAA", 2));
    farHeader[0x3D] = char(0x7F);
    const Case cases[] = {{"I386", pe, true},
                          {"Amd64", amd64, true},
                          {"Arm64", arm, false},
                          {"HeaderPastTheEnd", farHeader, false},
                          {"CutInTheHeader", cut, false},
                          {"TooShort", "MZ", false},
                          {"NotAProgram", kBase, false}};
    for (const Case& c : cases) EXPECT_EQ(patchlib::IsX86Program(Data(c.bytes), c.bytes.size()), c.program) << c.name;
}

}  // namespace
