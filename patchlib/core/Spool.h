// Bytes written once and read back in order: the patch maker's deltas, contents and containers.
// They stay in memory while small and go to an anonymous temporary file beyond, so that the
// maker holds no whole patch of a large file, nor the streams of a delta while it grows.
#pragma once

#include "patchlib/core/ChunkSource.h"

#include <cstdio>

namespace patchlib {

class Spool : public ChunkSource {
public:
    Spool() = default;
    ~Spool() override;
    Spool(Spool&& other) noexcept;
    Spool& operator=(Spool&& other) noexcept;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Throws std::runtime_error when the temporary file cannot be written.
    void Write(const void* data, size_t size);
    void Append(const ChunkSource& source);

    uint64_t Size() const override { return size_; }
    void ForEachChunk(const ChunkTaker& take) const override;
    Bytes ToBytes() const;

private:
    // Several spools live at once (a delta's streams, the candidates, the containers): a few
    // megabytes each keeps them all far below the maker's memory budget.
    static constexpr size_t kHeldInMemory = 4 << 20;

    void Spill();

    Bytes held_;
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace patchlib
