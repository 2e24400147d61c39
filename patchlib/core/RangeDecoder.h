// An adaptive binary range decoder over a range of the patch container: each bit is decoded
// with a 16-bit probability of zero, which then moves 1/16 of the way towards what was seen.
// The stream starts with a zero byte and holds exactly the bytes the decoder reads: past its
// end every bit fails, and Finished tells whether all of it was read.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <cstdint>
#include <vector>

namespace patchlib {

constexpr uint16_t kEvenOdds = 1 << 15;
constexpr int kProbabilityShift = 4;

inline void Observe(uint16_t& zero, int bit) {
    if (bit) zero = static_cast<uint16_t>(zero - (zero >> kProbabilityShift));
    else zero = static_cast<uint16_t>(zero + ((0x10000 - zero) >> kProbabilityShift));
}

class RangeDecoder {
public:
    RangeDecoder(InputFile& file, uint64_t offset, uint64_t size);

    // The next bit; once the stream is damaged or ended, Failed() says so and bits are zeros.
    int Bit(uint16_t& zero, int = 0) {
        uint32_t bound = (range_ >> 16) * zero;
        int bit = code_ >= bound;
        if (bit) code_ -= bound, range_ -= bound;
        else range_ = bound;
        Observe(zero, bit);
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            code_ = code_ << 8 | Next();
        }
        return bit;
    }

    bool Failed() const { return failed_; }
    bool Finished() const { return !failed_ && left_ == 0 && at_ == buffer_.size(); }

private:
    uint8_t Next();

    InputFile& file_;
    uint64_t offset_, left_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    uint32_t range_ = 0xFFFFFFFF, code_ = 0;
    bool failed_ = false;
};

}  // namespace patchlib
