/*
 * Packs bytes into tokens of a zero count and one closing byte, and unpacks them through a reader
 * that may stop anywhere inside a token and go on at the next call.
 */
#include "patchlib/core/ZeroRunSource.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

Bytes ZeroRunTokens(const uint8_t* data, size_t size) {
    Bytes out;
    size_t zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && i + 1 < size) {
            ++zeros;
            continue;
        }
        PutVarint(out, zeros);
        PutU8(out, data[i]);
        zeros = 0;
    }
    return out;
}

bool ZeroRunSource::Read(void* out, size_t size) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (size > 0) {
        if (zeros_ == 0 && !pending_) {
            if (!ReadVarint(tokens_, zeros_) || !tokens_.Read(&byte_, 1)) return false;
            pending_ = true;
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>(zeros_, size));
        std::memset(to, 0, n);
        to += n;
        size -= n;
        zeros_ -= n;
        // The closing byte waits until its zeros are all given; if the caller's buffer fills
        // first, pending_ stays set and the next call reads no new token.
        if (size > 0 && zeros_ == 0) {
            *to++ = byte_;
            --size;
            pending_ = false;
        }
    }
    return true;
}

}  // namespace patchlib
