// An InputFile over bytes in memory: patch data already held by a tool, a test or a fuzzer.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <cstring>

namespace patchlib {

class MemoryInputFile : public InputFile {
public:
    MemoryInputFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (offset > size_ || size > size_ - offset) return false;
        if (size) std::memcpy(buffer, data_ + offset, size);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace patchlib
