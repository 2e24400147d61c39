// The installation as the patch engine sees it. Paths are installation-relative, with '/' between
// components, and have passed IsSafeInstallPath; each implementation maps them to its own root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace patchlib {

enum class IoStatus { Ok, NotFound, DiskFull, Failed };

// The piece in which a file is read or written from start to end: large enough that the calls
// cost little next to the bytes, small enough for any number of them in a 32-bit process.
constexpr size_t kSequentialChunk = 1 << 18;

class InputFile {
public:
    virtual ~InputFile() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `size` bytes from `offset`, or false.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual IoStatus Write(const void* data, size_t size) = 0;
    // Makes the content durable and closes the file; a file not committed may hold anything.
    virtual IoStatus Commit() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opened so that nobody can change the file while the handle lives (where the system allows).
    virtual std::unique_ptr<InputFile> OpenRead(const std::string& path, IoStatus& status) = 0;
    // Creates the file, or empties an existing one.
    virtual std::unique_ptr<OutputFile> Create(const std::string& path, IoStatus& status) = 0;
    // Ok when a file is there, NotFound when nothing is, Failed for anything else.
    virtual IoStatus FileExists(const std::string& path) = 0;
    // Fails when `to` exists.
    virtual IoStatus Rename(const std::string& from, const std::string& to) = 0;
    // Puts `from` in the place of `to` in one step, whether or not `to` exists.
    virtual IoStatus Replace(const std::string& from, const std::string& to) = 0;
    // NotFound when there is nothing to remove.
    virtual IoStatus Remove(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    virtual IoStatus MakeFolder(const std::string& path) = 0;
    // Removes the directory only when it is empty.
    virtual IoStatus RemoveFolder(const std::string& path) = 0;
    // False when the free space cannot be told; the engine then does without the early check.
    virtual bool FreeSpace(uint64_t& bytes) = 0;
};

}  // namespace patchlib
