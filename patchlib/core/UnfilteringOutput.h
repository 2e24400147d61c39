// Undoes the branch filter on a file of known size as it is written: bytes are held only until
// the instructions they belong to can be decided, in one buffer of a fixed size.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <vector>

namespace patchlib {

class UnfilteringOutput : public OutputFile {
public:
    UnfilteringOutput(OutputFile& out, uint64_t fileSize);

    // The last byte of the file passes everything on; more than `fileSize` bytes fail.
    IoStatus Write(const void* data, size_t size) override;
    IoStatus Commit() override { return out_.Commit(); }

private:
    IoStatus Pass();

    OutputFile& out_;
    uint64_t fileSize_;
    uint64_t bufferAt_ = 0;  // the file offset of buffer_[0], always a decision point
    std::vector<uint8_t> buffer_;
};

}  // namespace patchlib
