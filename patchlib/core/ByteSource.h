// A forward-only stream of bytes taken from a range of the patch container, so that patch data
// of any size is applied through buffers of a fixed size.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <vector>

namespace patchlib {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Exactly `size` bytes, or false when the stream is damaged or ends first.
    virtual bool Read(void* out, size_t size) = 0;
    // True when every byte of the stream has been read and nothing is left over.
    virtual bool Finished() = 0;
};

// A LEB128 varint of at most ten bytes that fits 64 bits.
inline bool ReadVarint(ByteSource& source, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t byte;
        if (!source.Read(&byte, 1) || (shift == 63 && byte > 1)) return false;
        value |= uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// The range as it stands.
class RangeSource : public ByteSource {
public:
    RangeSource(InputFile& file, uint64_t offset, uint64_t size) : file_(file), at_(offset), left_(size) {}
    bool Read(void* out, size_t size) override {
        if (size > left_ || !file_.ReadAt(at_, out, size)) return false;
        at_ += size;
        left_ -= size;
        return true;
    }
    bool Finished() override { return left_ == 0; }

private:
    InputFile& file_;
    uint64_t at_, left_;
};

}  // namespace patchlib
