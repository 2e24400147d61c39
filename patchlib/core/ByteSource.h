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
