// The differences a delta adds (mod 256) to bytes of the old file, a chunk at a time, in order:
// stored as bytes of a stream, or modelled on the old bytes they belong to (DiffModel.h).
#pragma once

#include "patchlib/core/ByteSource.h"

#include <cstdint>
#include <vector>

namespace patchlib {

class DiffSource {
public:
    virtual ~DiffSource() = default;
    // Adds the next `size` differences to `bytes`, the old file's bytes they belong to; false
    // when the stream is damaged or ends first.
    virtual bool AddTo(uint8_t* bytes, size_t size) = 0;
    // True when every difference has been taken and nothing is left over.
    virtual bool Finished() = 0;
};

class StreamedDiff : public DiffSource {
public:
    explicit StreamedDiff(ByteSource& source) : source_(source) {}

    bool AddTo(uint8_t* bytes, size_t size) override {
        added_.resize(size);
        if (!source_.Read(added_.data(), size)) return false;
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] + added_[i]);
        return true;
    }
    bool Finished() override { return source_.Finished(); }

private:
    ByteSource& source_;
    std::vector<uint8_t> added_;
};

}  // namespace patchlib
