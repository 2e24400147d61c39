/*
 * Supplies the range decoder with bytes through a buffer of at most 64 KiB, and primes the code
 * with the four bytes that follow the leading zero.
 */
#include "patchlib/core/RangeDecoder.h"

#include <algorithm>

namespace patchlib {

namespace {

constexpr uint64_t kBufferSize = 1 << 16;

}  // namespace

RangeDecoder::RangeDecoder(InputFile& file, uint64_t offset, uint64_t size)
    : file_(file), offset_(offset), left_(size) {
    if (Next() != 0) failed_ = true;
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | Next();
}

uint8_t RangeDecoder::Next() {
    if (at_ == buffer_.size()) {
        // Running out is final: at_ stays at the buffer's end, so each later call comes back here
        // and yields zero.
        if (left_ == 0 || failed_) {
            failed_ = true;
            return 0;
        }
        buffer_.resize(static_cast<size_t>(std::min(left_, kBufferSize)));
        if (!file_.ReadAt(offset_, buffer_.data(), buffer_.size())) {
            buffer_.clear();
            at_ = 0;
            failed_ = true;
            return 0;
        }
        offset_ += buffer_.size();
        left_ -= buffer_.size();
        at_ = 0;
    }
    return buffer_[at_++];
}

}  // namespace patchlib
