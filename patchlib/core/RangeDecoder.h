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

    // The decoder's state held by value, so that a loop over many bits keeps it in registers
    // (the bytes it writes might otherwise be taken to overwrite it); given back when it ends.
    class Bits {
    public:
        explicit Bits(RangeDecoder& decoder)
            : decoder_(decoder),
              range_(decoder.range_),
              code_(decoder.code_),
              at_(decoder.buffer_.data() + decoder.at_),
              end_(decoder.buffer_.data() + decoder.buffer_.size()) {}
        ~Bits() {
            decoder_.range_ = range_;
            decoder_.code_ = code_;
            decoder_.at_ = static_cast<size_t>(at_ - decoder_.buffer_.data());
        }
        Bits(const Bits&) = delete;
        Bits& operator=(const Bits&) = delete;

        // As RangeDecoder::Bit.
        [[gnu::always_inline]] int Bit(uint16_t& zero, int = 0) {
            uint32_t bound = (range_ >> 16) * zero;
            int bit = code_ >= bound;
            if (bit) code_ -= bound, range_ -= bound;
            else range_ = bound;
            Observe(zero, bit);
            while (range_ < (1u << 24)) {
                range_ <<= 8;
                code_ = code_ << 8 | (at_ != end_ ? *at_++ : Refill());
            }
            return bit;
        }

    private:
        [[gnu::always_inline]] uint8_t Refill() {
            decoder_.at_ = decoder_.buffer_.size();
            uint8_t byte = decoder_.Next();
            at_ = decoder_.buffer_.data() + decoder_.at_;
            end_ = decoder_.buffer_.data() + decoder_.buffer_.size();
            return byte;
        }

        RangeDecoder& decoder_;
        uint32_t range_, code_;
        const uint8_t* at_;
        const uint8_t* end_;
    };

    // The next bit; once the stream is damaged or ended, Failed() says so and bits are zeros.
    int Bit(uint16_t& zero, int = 0) { return Bits(*this).Bit(zero); }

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
