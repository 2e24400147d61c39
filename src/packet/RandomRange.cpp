/*
 * Steps a 32-bit linear congruential state and reduces it to the range: seed 1 over 0..255 first
 * draws 6.
 */
#include "packet/RandomRange.h"

RandomRange::RandomRange(unsigned low, unsigned high, unsigned seed)
    : state(seed), low(low), limit(static_cast<uint32_t>(high + 1u)) {}

unsigned RandomRange::Draw() {
    state = state * kMultiplier + 1u;
    if (limit == low) return low;
    return state % static_cast<uint32_t>(limit - low) + low;
}
