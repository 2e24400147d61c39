/*
 * Checks the small delta from both sides: the encoder on pairs of old and new text, and the
 * decoder on input that does not fit. The round trips build the new file by applying an edit to
 * the old one, encode the pair, decode the result against the old file and hold the delta to a
 * size limit for that edit. One test compares its size with the block delta's for the same edit.
 * The last test changes one input of a good delta at a time and expects corrupt data as the
 * answer.
 */
#include "DecodeDelta.h"
#include "TestTree.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/SmallDelta.h"
#include "patchlib/core/Zlib.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using patchlib::Bytes;
using patchlib::kMaxSmallDeltaOld;
using patchtest::DecodeDelta;
using patchtest::RandomBytes;

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

Bytes Encode(const std::string& from, const std::string& to) {
    return patchlib::EncodeSmallDelta(Data(from), from.size(), Data(to), to.size());
}

// Lines with few distinct words and numbers, the same for the same seed. The text is cut to
// exactly `size` bytes, so the last line may end in the middle.
std::string ConfigText(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size)
        s += "Speed" + std::to_string(random() % 40) + " = " + std::to_string(random() % 10000) + "\r\n";
    return s.substr(0, size);
}

// One round trip: `edit` makes the new file from `from`, and `maxDelta` is the largest delta
// allowed in bytes, the leading format byte included.
struct Change {
    const char* name;
    std::string from;
    std::function<std::string(const std::string&)> edit;
    size_t maxDelta;
};

class SmallDeltaRoundTrip : public testing::TestWithParam<Change> {};

TEST_P(SmallDeltaRoundTrip, RebuildsTheNewFileAndStaysSmall) {
    const Change& change = GetParam();
    const std::string to = change.edit(change.from);
    Bytes delta = Encode(change.from, to);
    // at() throws on an empty delta, where an index would read outside it.
    ASSERT_EQ(delta.at(0), patchlib::kSmallDeltaFormat);
    std::string rebuilt;
    ASSERT_EQ(DecodeDelta(delta, change.from, to.size(), rebuilt), kPatchApplied);
    EXPECT_TRUE(rebuilt == to);
    EXPECT_LE(delta.size(), change.maxDelta);
}

const std::string kConfig = ConfigText(2000, 3);
// Random bytes hardly compress on their own, so a delta for this file can only be small by copying
// from the old file.
const std::string kLarge = RandomBytes(kMaxSmallDeltaOld - 1024, 5);

// The limits follow from what each edit must cost. An emptied file needs the format byte and an
// empty deflate stream of two bytes, 3 in all, under a limit of 4. Unrelated content is 3000
// random bytes that cannot shrink, and 3100 leaves 100 for the overhead.
INSTANTIATE_TEST_SUITE_P(
    Changes, SmallDeltaRoundTrip,
    testing::Values(
        Change{"ValuesRetuned", kConfig,
               [](std::string s) { return s.replace(700, 4, "12.5").replace(1500, 3, "999"); }, 40},
        Change{"LineInserted", kConfig,
               [](const std::string& s) { return s.substr(0, 1000) + "Range7 = 3\r\n" + s.substr(1000); }, 40},
        Change{"Unchanged", kConfig, [](const std::string& s) { return s; }, 30},
        Change{"FromNothing", "", [](const std::string&) { return std::string("1 Hello\r\n"); }, 20},
        Change{"ToNothing", kConfig, [](const std::string&) { return std::string(); }, 4},
        // zlib's encoder reaches a little less far back than the format allows, and a file edited
        // in place copies from as far back as its own size. A copy costs about two bytes per 258
        // (deflate's longest match), so larger files are left to the block delta.
        Change{"LargeOldEditedAtBothEnds", kLarge,
               [](std::string s) { return s.replace(0, 8, "changed!").replace(s.size() - 8, 8, "changed!"); }, 300},
        Change{"Unrelated", kConfig, [](const std::string&) { return RandomBytes(3000, 9); }, 3100}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST(SmallDelta, CostsLessThanTheBlockDeltaOnASmallEdit) {
    std::string to = kConfig;
    // Four characters replace five, so all text after the edit moves by one byte and cannot be
    // matched at its old offset.
    to.replace(900, 5, "77.7");
    Bytes small = Encode(kConfig, to);
    Bytes block = patchlib::EncodeDelta(Data(kConfig), kConfig.size(), Data(to), to.size());
    EXPECT_LT(small.size() + 40, block.size());
}

TEST(SmallDeltaDecoder, RefusesWhatDoesNotFitTheOldFileOrTheSize) {
    std::string from = ConfigText(20000, 4), to = from;
    // Ten bytes replace ten, so old and new file are both 20000 bytes long and the size cases
    // below are off by exactly one.
    to.replace(15000, 10, "0123456789");
    const Bytes delta = Encode(from, to);
    struct Case {
        const char* name;
        Bytes delta;
        std::string old;
        uint64_t newSize;
    };
    // Three damaged forms of the delta: the last byte missing, a zero byte added, and the right
    // format byte followed by a stream that has zlib's header and checksum around it.
    Bytes truncated(delta.begin(), delta.end() - 1), trailing = delta, zlibWrapped{patchlib::kSmallDeltaFormat};
    trailing.push_back(0);
    Bytes zlib = patchlib::Deflate(Data(to), to.size());
    zlibWrapped.insert(zlibWrapped.end(), zlib.begin(), zlib.end());
    const Case cases[] = {
        {"new size shorter than the stream", delta, from, to.size() - 1},
        {"new size longer than the stream", delta, from, to.size() + 1},
        // Deflate refers back to where the dictionary would have been.
        {"old file shorter than the stream reaches", delta, from.substr(from.size() - 100), to.size()},
        {"old file larger than a dictionary", delta, from + std::string(kMaxSmallDeltaOld, 'x'), to.size()},
        {"stream cut short", truncated, from, to.size()},
        {"bytes after the stream", trailing, from, to.size()},
        {"a zlib stream in place of a raw one", zlibWrapped, from, to.size()},
        {"no stream at all", Bytes{patchlib::kSmallDeltaFormat}, from, to.size()},
    };
    for (const Case& c : cases) {
        // A fresh output for each case, so nothing decoded earlier can influence the next result.
        std::string out;
        EXPECT_EQ(DecodeDelta(c.delta, c.old, c.newSize, out), kPatchCorruptData) << c.name;
    }
}

}  // namespace
