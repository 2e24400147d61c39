// A linear congruential generator returning values in an inclusive range: the key stream of the
// packet scrambling, the random server pick and the server-list shuffle.
#pragma once

#include <cstdint>

class RandomRange {
public:
    // One value for every generator: the master server unscrambles our packets and scrambles its
    // replies with the same key stream, so this constant is part of the datagram protocol.
    static constexpr uint32_t kMultiplier = 134775813u;  // 0x08088405

    // The range is low..high inclusive; high + 1 wraps modulo 2^32.
    RandomRange(unsigned low, unsigned high, unsigned seed);
    virtual ~RandomRange() = default;

    // Advances the state and returns a value of the range. A range whose limit wraps round to low
    // (0..2^32-1) returns low rather than dividing by zero.
    virtual unsigned Draw();

private:
    uint32_t state;
    uint32_t low;
    uint32_t limit;  // high + 1, modulo 2^32
};
