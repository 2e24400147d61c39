// The differences of the executable delta's runs are almost all zero, more than deflate packs
// well (about a thousand to one at best): they are stored as tokens, each a varint count of
// zeros and the byte that follows them. A stream ending in zeros ends with the token (count - 1, 0).
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ByteSource.h"

namespace patchlib {

Bytes ZeroRunTokens(const uint8_t* data, size_t size);

class ZeroRunSource : public ByteSource {
public:
    explicit ZeroRunSource(ByteSource& tokens) : tokens_(tokens) {}
    bool Read(void* out, size_t size) override;
    bool Finished() override { return zeros_ == 0 && !pending_ && tokens_.Finished(); }

private:
    ByteSource& tokens_;
    uint64_t zeros_ = 0;    // zeros still to give before `byte_`
    bool pending_ = false;  // whether `byte_` is still to give
    uint8_t byte_ = 0;
};

}  // namespace patchlib
