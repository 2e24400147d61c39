// Bytes handed out in order, a piece at a time, as often as asked: a whole file's content for
// the patch maker without holding it (a mapped file, a spooled patch, or bytes in memory).
#pragma once

#include "patchlib/core/ByteCodec.h"

#include <functional>

namespace patchlib {

using ChunkTaker = std::function<void(const uint8_t* data, size_t size)>;

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual uint64_t Size() const = 0;
    virtual void ForEachChunk(const ChunkTaker& take) const = 0;
};

class MemoryChunks : public ChunkSource {
public:
    MemoryChunks(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    void ForEachChunk(const ChunkTaker& take) const override {
        if (size_) take(data_, size_);
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace patchlib
