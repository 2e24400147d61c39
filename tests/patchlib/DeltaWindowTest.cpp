// The block delta over files larger than the maker's window: it still rebuilds the new file, and
// it tells the maker each time it has gone through another window, through long copies too,
// so that the pages of mapped files can be given back.
#include "DecodeDelta.h"
#include "patchlib/core/Delta.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Noise(size_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t word = random();
        std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
}

TEST(DeltaWindow, StepsThroughLongCopiesAndRebuildsTheFile) {
    const size_t size = 3 * patchlib::kWindowStep / 2 + 12345;
    const std::string from = Noise(size, 1);
    std::string to = from;
    // Two changes near the start: the rest is one copy longer than a window.
    to.replace(1000, 500, Noise(504, 2).substr(0, 500));
    to.insert(50000, "inserted");
    size_t steps = 0;
    patchlib::Spool out;
    patchlib::EncodeDelta(Data(from), from.size(), Data(to), to.size(), out, nullptr, [&steps] { ++steps; });
    // The old file is hashed once and both files are read along the copies: three windows' worth.
    EXPECT_GE(steps, 3 * size / patchlib::kWindowStep);
    patchlib::Bytes delta = out.ToBytes();
    EXPECT_LT(delta.size(), 2000u);
    std::string rebuilt;
    ASSERT_EQ(patchtest::DecodeDelta(delta, from, to.size(), rebuilt), kPatchApplied);
    EXPECT_TRUE(rebuilt == to);
}

}  // namespace
