/*
 * Carries out the patch engine's file operations through the ANSI Win32 calls and reduces their
 * errors to IoStatus. Paths pass through Native first, and LastError reads a failed call's code
 * before another call can overwrite it. OpenRead and Create hand back an object that holds the
 * open handle. The input reads at explicit offsets; the output gathers small writes and needs a
 * final Commit to put the last bytes on disk.
 */
#include "patchlib/win32/Win32FileSystem.h"

#include "patchlib/win32/HandleRead.h"
#include "platform/win32/Handles.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace patchlib {

namespace {

std::string Native(const std::string& path) {
    std::string native = path;
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

// Reads the calling thread's last error, so it has to run right after the failed call. Codes
// without a case here, such as access denied, come out as Failed.
IoStatus LastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return IoStatus::NotFound;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return IoStatus::DiskFull;
    default:
        return IoStatus::Failed;
    }
}

// The Win32 call is this function's argument, so it has finished when the body runs and LastError
// still finds its code.
IoStatus Result(BOOL ok) { return ok ? IoStatus::Ok : LastError(); }

using Handle = platform::KernelHandle;

class Win32Input : public InputFile {
public:
    Win32Input(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        return ReadHandleAt(handle_.Get(), offset, buffer, size);
    }

private:
    Handle handle_;
    uint64_t size_;
};

// The buffer holds bytes accepted but not yet handed to Windows. Destroying the object without
// Commit drops them, so an Ok from Write does not mean the data has reached the file.
class Win32Output : public OutputFile {
public:
    explicit Win32Output(HANDLE handle) : handle_(handle) { buffer_.reserve(kSequentialChunk); }
    // Small writes gather in the buffer; a large one goes to the file as it is.
    IoStatus Write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        IoStatus status = IoStatus::Ok;
        // Flushing first keeps the bytes in order. If kSequentialChunk were 100, 70 buffered and
        // 40 new bytes would make 110, so the 70 go out and the 40 start the buffer anew.
        if (buffer_.size() + size > kSequentialChunk && (status = Flush()) != IoStatus::Ok) return status;
        // The buffer is empty here, since even one byte in it would have pushed the sum past the
        // limit and been flushed above. Writing straight to the file therefore cannot overtake
        // earlier data.
        if (size >= kSequentialChunk) return Put(p, size);
        buffer_.insert(buffer_.end(), p, p + size);
        return status;
    }
    IoStatus Commit() override {
        IoStatus status = Flush();
        if (status == IoStatus::Ok && !FlushFileBuffers(handle_.Get())) status = LastError();
        // Close stands first in the condition so that it runs whatever the status is; the first
        // error is the one reported.
        if (!handle_.Close() && status == IoStatus::Ok) status = LastError();
        return status;
    }

private:
    IoStatus Flush() {
        IoStatus status = Put(buffer_.data(), buffer_.size());
        buffer_.clear();
        return status;
    }
    IoStatus Put(const uint8_t* data, size_t size) {
        for (size_t done = 0; done < size;) {
            // WriteFile takes a DWORD count; large writes go in pieces.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30)), wrote = 0;
            if (!WriteFile(handle_.Get(), data + done, chunk, &wrote, nullptr)) return LastError();
            // A success that wrote nothing would otherwise repeat the same call without end.
            if (wrote == 0) return IoStatus::DiskFull;
            done += wrote;
        }
        return IoStatus::Ok;
    }
    Handle handle_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<InputFile> Win32FileSystem::OpenRead(const std::string& path, IoStatus& status) {
    // Shared for reading only: nobody may change or replace the file while the engine relies on
    // what it has checked.
    HANDLE handle = CreateFileA(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        status = LastError();
        return nullptr;
    }
    // Holds the handle until the input object takes it over, so the early return below does not
    // leak it.
    Handle owned(handle);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) {
        status = LastError();
        return nullptr;
    }
    status = IoStatus::Ok;
    return std::unique_ptr<InputFile>(new Win32Input(owned.Release(), static_cast<uint64_t>(size.QuadPart)));
}

// CREATE_ALWAYS empties a file already at the path, so its old content is gone before the first
// Write. Share mode 0 keeps others from opening it meanwhile.
std::unique_ptr<OutputFile> Win32FileSystem::Create(const std::string& path, IoStatus& status) {
    HANDLE handle =
        CreateFileA(Native(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        status = LastError();
        return nullptr;
    }
    status = IoStatus::Ok;
    return std::unique_ptr<OutputFile>(new Win32Output(handle));
}

// A folder gives Failed, and so does an error that leaves the question open, such as denied
// access. Callers must not take Failed for absence.
IoStatus Win32FileSystem::FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(Native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError() == IoStatus::NotFound ? IoStatus::NotFound : IoStatus::Failed;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? IoStatus::Failed : IoStatus::Ok;
}

// Without MOVEFILE_REPLACE_EXISTING a target that exists makes this fail, which is the difference
// from Replace. Write-through delays the return until the move is on disk.
IoStatus Win32FileSystem::Rename(const std::string& from, const std::string& to) {
    return Result(MoveFileExA(Native(from).c_str(), Native(to).c_str(), MOVEFILE_WRITE_THROUGH));
}

IoStatus Win32FileSystem::Replace(const std::string& from, const std::string& to) {
    return Result(
        MoveFileExA(Native(from).c_str(), Native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

IoStatus Win32FileSystem::Remove(const std::string& path) {
    std::string native = Native(path);
    if (DeleteFileA(native.c_str())) return IoStatus::Ok;
    // Saved now because the attribute calls below can overwrite the delete's error.
    IoStatus status = LastError();
    // A read-only game file can be replaced (it is renamed aside), but its backup can only be
    // removed once the attribute is off.
    DWORD attributes = GetFileAttributesA(native.c_str());
    if (status == IoStatus::Failed && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(native.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return Result(DeleteFileA(native.c_str()));
    return status;
}

bool Win32FileSystem::IsFolder(const std::string& path) {
    DWORD attributes = GetFileAttributesA(Native(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one level: a missing parent gives NotFound, a folder that already exists gives Failed.
IoStatus Win32FileSystem::MakeFolder(const std::string& path) {
    return Result(CreateDirectoryA(Native(path).c_str(), nullptr));
}

IoStatus Win32FileSystem::RemoveFolder(const std::string& path) {
    return Result(RemoveDirectoryA(Native(path).c_str()));
}

// The null path asks about the current directory's disk, and the figure is what this user may
// still use, quotas included. On failure bytes stays as it was.
bool Win32FileSystem::FreeSpace(uint64_t& bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr)) return false;
    bytes = available.QuadPart;
    return true;
}

}  // namespace patchlib
