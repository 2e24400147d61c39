// The range coder and the model of the executable delta's differences, and the delta's choice
// of them.
#include "DecodeDelta.h"
#include "EncodeExecutable.h"
#include "TestTree.h"
#include "patchlib/core/DiffModel.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/maker/RangeEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using patchlib::Bytes;

// A named pattern of count bits. The value depends on the position alone, so the decoding side
// asks for it again instead of keeping a copy.
struct Bits {
    const char* name;
    std::function<int(size_t)> bit;
    size_t count;
};

// Runs of one bit drive the probabilities to their ends and the encoder through long carries.
const Bits kBits[] = {
    {"None", [](size_t) { return 0; }, 0},
    {"Zeros", [](size_t) { return 0; }, 200000},
    {"Ones", [](size_t) { return 1; }, 200000},
    {"Alternating", [](size_t i) { return int(i & 1); }, 50000},
    {"Random", [](size_t i) { return int((i * 2654435761u) >> 17 & 1); }, 50000},
    {"RareOnes", [](size_t i) { return int(i % 997 == 3); }, 300000},
    {"RareZeros", [](size_t i) { return int(i % 991 != 5); }, 300000},
};

class RangeCoder : public testing::TestWithParam<Bits> {};

// Encodes a pattern, then decodes the stream whole, one byte longer and one byte shorter. The
// decoder must tell these apart, which is how a delta with surplus or missing data is noticed.
TEST_P(RangeCoder, DecodesWhatItEncodesAndNoMore) {
    const Bits& bits = GetParam();
    patchlib::RangeEncoder encoder;
    // Three probabilities are used in turn, each adapting to its own bits. The decoder has to
    // start from the same odds and take the same turns, or it drifts away from the encoder.
    uint16_t probabilities[3] = {patchlib::kEvenOdds, patchlib::kEvenOdds, patchlib::kEvenOdds};
    for (size_t i = 0; i < bits.count; ++i) encoder.Bit(probabilities[i % 3], bits.bit(i));
    Bytes stream = encoder.Finish();
    ASSERT_FALSE(stream.empty());
    // The stream opens with a zero byte whatever was encoded, even for None, which encodes no bit
    // at all.
    EXPECT_EQ(stream[0], 0);
    auto decode = [&](const Bytes& bytes, bool& same) {
        patchlib::MemoryInputFile file(bytes.data(), bytes.size());
        patchlib::RangeDecoder decoder(file, 0, bytes.size());
        uint16_t seen[3] = {patchlib::kEvenOdds, patchlib::kEvenOdds, patchlib::kEvenOdds};
        same = true;
        // The decoder call stands before the test of same, so each bit is still consumed after a
        // mismatch and the position in the stream stays meaningful.
        for (size_t i = 0; i < bits.count; ++i) same = decoder.Bit(seen[i % 3]) == bits.bit(i) && same;
        return decoder;
    };
    bool same;
    patchlib::RangeDecoder whole = decode(stream, same);
    EXPECT_TRUE(same);
    EXPECT_TRUE(whole.Finished());
    Bytes longer = stream;
    longer.push_back(0);
    // The surplus byte is a zero, which changes no decoded bit; only the check for the exact end
    // can notice it.
    EXPECT_FALSE(decode(longer, same).Finished());
    // The stream was found not to be empty above, so there is a last byte to drop. The decoded
    // bits are not compared here, only the decoder's state.
    Bytes shorter(stream.begin(), stream.end() - 1);
    patchlib::RangeDecoder cut = decode(shorter, same);
    EXPECT_TRUE(cut.Failed());
    EXPECT_FALSE(cut.Finished());
}

INSTANTIATE_TEST_SUITE_P(Patterns, RangeCoder, testing::ValuesIn(kBits),
                         [](const testing::TestParamInfo<Bits>& info) { return std::string(info.param.name); });

// Differences as moved code leaves them, taken in chunks of any size.
TEST(DiffModel, ModelledDiffAddsWhatWasModelled) {
    std::mt19937 random(4);
    Bytes old(300000), diff(old.size());
    for (size_t i = 0; i < old.size(); ++i) {
        old[i] = static_cast<uint8_t>(random());
        // About one byte in 40 gets a random difference, some 7500 of the 300000; the rest are
        // zero, which the model should learn to store in very little.
        diff[i] = random() % 40 == 0 ? static_cast<uint8_t>(random()) : 0;
    }
    patchlib::RangeEncoder encoder;
    patchlib::DiffModel model;
    // The model is given the old byte with each difference, so the reading side needs the same old
    // bytes in the same order.
    for (size_t i = 0; i < old.size(); ++i) model.Code(encoder, old[i], diff[i]);
    Bytes stream = encoder.Finish();
    EXPECT_LT(stream.size(), old.size() / 10);
    patchlib::MemoryInputFile file(stream.data(), stream.size());
    patchlib::ModelledDiff source(file, 0, stream.size());
    // Starts as a copy of old because AddTo works in place: it finds the old bytes in the buffer
    // and leaves the sums there.
    Bytes bytes = old;
    for (size_t at = 0; at < bytes.size();) {
        // Between 1 and 70000 bytes, cut to what is left, so the loop always advances. The chunk
        // borders must not show in the result, as the encoder knew nothing of them.
        size_t n = std::min<size_t>(1 + random() % 70000, bytes.size() - at);
        ASSERT_TRUE(source.AddTo(bytes.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(source.Finished());
    for (size_t i = 0; i < old.size(); ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(old[i] + diff[i])) << i;
}

// Every byte after an E8 changed, as the operands of calls that no map points right: the model,
// which sees the old byte before each difference, beats zlib, in the format that knows it, and
// nothing else may claim it.
TEST(DiffModel, ChosenWhereSmallerAndOnlyWhereKnown) {
    std::string from = patchtest::RandomBytes(300000, 12), to = from;
    // Looks at from and not at to, so an E8 that arises by adding one to an E7 does not change the
    // byte after it.
    for (size_t i = 1; i < to.size(); ++i) to[i] = static_cast<char>(to[i] + (from[i - 1] == '\xE8'));
    Bytes delta = patchtest::EncodeExecutable(from, to, false);
    // The header has a format byte and two sizes of eight bytes, 17 in all, then nine bytes per
    // stream: the method and an eight-byte length. The control is stream 2, so its method stands
    // at 17 + 18 = 35.
    const size_t diffMethod = 17 + 9 * patchlib::kDiffStream, controlMethod = 17 + 9 * 2;
    ASSERT_EQ(delta[0], patchlib::kExtendedExecutableDeltaFormat);
    ASSERT_EQ(delta[diffMethod], patchlib::kModelledDiff);
    std::string rebuilt;
    ASSERT_EQ(patchtest::DecodeDelta(delta, from, to.size(), rebuilt), kPatchApplied);
    EXPECT_TRUE(rebuilt == to);
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // Each case alters a single byte of a good delta: the format, so that it no longer allows the
    // model, or the method of one stream.
    const Case refused[] = {
        {"ModelInFormat2", 0, patchlib::kExecutableDeltaFormat},
        {"ModelOnTheControl", controlMethod, patchlib::kModelledDiff},
        {"UnknownMethod", diffMethod, 3},
    };
    for (const Case& c : refused) {
        // A fresh copy for each case, so that a refusal comes from that one byte and not from an
        // earlier change.
        Bytes bad = delta;
        bad[c.at] = c.value;
        EXPECT_EQ(patchtest::DecodeDelta(bad, from, to.size(), rebuilt), kPatchCorruptData) << c.name;
    }
}

}  // namespace
