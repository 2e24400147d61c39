// An OutputFile that keeps what it is given, for tests of the decoders.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <string>

namespace patchtest {

class MemoryOutput : public patchlib::OutputFile {
public:
    patchlib::IoStatus Write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return patchlib::IoStatus::Ok;
    }
    patchlib::IoStatus Commit() override { return patchlib::IoStatus::Ok; }
    std::string bytes;
};

}  // namespace patchtest
