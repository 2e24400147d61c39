/*
 * Checks the numbers that RandomRange draws from a seed. Each Draw advances the generator's state
 * and reduces it to the inclusive range given at construction, so the order of draws matters. One
 * test fixes exact sequences, and two tables check the bounds and the ranges that can give just
 * one value.
 */
#include "packet/RandomRange.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Pins the multiplier: the master server must draw the same key stream.
TEST(RandomRange, KnownSequence) {
    // With 256 possible values only the low byte of the state shows, and here each draw is five
    // times the previous one plus 1: 1, 6, 31, 156.
    RandomRange bytes(0, 255, 0);
    EXPECT_EQ((std::vector<unsigned>{1, 6, 31, 156}),
              (std::vector<unsigned>{bytes.Draw(), bytes.Draw(), bytes.Draw(), bytes.Draw()}));
    // A nearly full range exposes almost the whole state, so the upper bits are pinned too. The
    // limit stops at 0xFFFFFFFE because one more would wrap the range, as the last table shows.
    RandomRange wide(0, 0xFFFFFFFEu, 1);
    EXPECT_EQ((std::vector<unsigned>{134775814u, 3698175007u, 870078620u}),
              (std::vector<unsigned>{wide.Draw(), wide.Draw(), wide.Draw()}));
}

struct RangeCase {
    const char* name;
    unsigned low;
    unsigned high;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, EveryDrawLiesWithinTheInclusiveRange) {
    const RangeCase& c = GetParam();
    for (unsigned seed : {0u, 1u, 512u, 1000000000u, 0xFFFFFFFFu}) {
        RandomRange range(c.low, c.high, seed);
        for (int i = 0; i < 2000; ++i) {
            unsigned value = range.Draw();
            ASSERT_GE(value, c.low) << "seed " << seed;
            ASSERT_LE(value, c.high) << "seed " << seed;
        }
    }
}

// In the last case high + 1 wraps to 0, yet 0 - 0x80000000 is again 0x80000000 in unsigned
// arithmetic, the correct width.
INSTANTIATE_TEST_SUITE_P(Table, Ranges,
                         ::testing::Values(RangeCase{"keyBytes", 0, 255}, RangeCase{"seeds", 0, 512},
                                           RangeCase{"offset", 10, 20},
                                           RangeCase{"upperHalfLimitWraps", 0x80000000u, 0xFFFFFFFFu}));

struct DegenerateCase {
    const char* name;
    unsigned low;
    unsigned high;
    unsigned value;
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class Degenerate : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(Degenerate, AlwaysTheSameValue) {
    const DegenerateCase& c = GetParam();
    for (unsigned seed : {0u, 7u, 0xFFFFFFFFu}) {
        RandomRange range(c.low, c.high, seed);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(c.value, range.Draw());
    }
}

// For 5 to 5 the width is 1, and every remainder is 0. For 7 to 6, high + 1 equals low, so the
// answer is 7 although it lies above high.
INSTANTIATE_TEST_SUITE_P(
    Table, Degenerate,
    ::testing::Values(DegenerateCase{"lowEqualsHigh", 5, 5, 5},
                      // high + 1 wraps to 0, which equals low: low comes back instead of a division by zero.
                      DegenerateCase{"wholeRangeWrapsToLow", 0, 0xFFFFFFFFu, 0},
                      DegenerateCase{"wrapOntoNonZeroLow", 7, 6, 7}));

}  // namespace
