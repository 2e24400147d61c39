// The engine's file system on Win32: the installation is the current directory.
#pragma once

#include "patchlib/core/FileSystem.h"

namespace patchlib {

// OpenRead and Create set status on success and failure alike, and return null exactly when it is
// not Ok. The class holds no state of its own; relative paths follow the process's current
// directory, so changing that directory redirects later calls.
class Win32FileSystem : public FileSystem {
public:
    std::unique_ptr<InputFile> OpenRead(const std::string& path, IoStatus& status) override;
    std::unique_ptr<OutputFile> Create(const std::string& path, IoStatus& status) override;
    IoStatus FileExists(const std::string& path) override;
    IoStatus Rename(const std::string& from, const std::string& to) override;
    IoStatus Replace(const std::string& from, const std::string& to) override;
    IoStatus Remove(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    IoStatus MakeFolder(const std::string& path) override;
    IoStatus RemoveFolder(const std::string& path) override;
    bool FreeSpace(uint64_t& bytes) override;
};

}  // namespace patchlib
