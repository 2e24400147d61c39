// The patch maker's side of RangeDecoder.h: the same bits, probabilities and byte stream.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/RangeDecoder.h"

namespace patchlib {

class RangeEncoder {
public:
    int Bit(uint16_t& zero, int bit) {
        uint32_t bound = (range_ >> 16) * zero;
        if (bit) low_ += bound, range_ -= bound;
        else range_ = bound;
        Observe(zero, bit);
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            ShiftLow();
        }
        return bit;
    }

    // The whole stream; the encoder is spent.
    Bytes Finish() {
        for (int i = 0; i < 5; ++i) ShiftLow();
        return std::move(out_);
    }

private:
    // Bytes leave once no carry can change them: a run of 0xFF waits for the next byte.
    void ShiftLow() {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(low_ >> 32), byte = cache_;
            for (; pending_ > 0; --pending_, byte = 0xFF) out_.push_back(static_cast<uint8_t>(byte + carry));
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }

    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint8_t cache_ = 0;
    uint64_t pending_ = 1;  // the cache and the 0xFF bytes after it
    Bytes out_;
};

}  // namespace patchlib
