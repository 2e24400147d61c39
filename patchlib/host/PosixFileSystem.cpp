/*
 * Carries out the engine's file operations with Linux system calls on paths built by Full, and
 * turns errno into an IoStatus. OpenRead and Create hand out objects that own their descriptor and
 * close it when destroyed. Output gathers in a buffer and goes out through Flush and Put. Commit
 * has to be the last call on an output: it writes the rest and syncs it, and an output dropped
 * without it loses what is still buffered.
 */
#include "patchlib/host/PosixFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace patchlib {

namespace {

IoStatus FromErrno(int error) {
    if (error == ENOENT) return IoStatus::NotFound;
    if (error == ENOSPC || error == EDQUOT) return IoStatus::DiskFull;
    return IoStatus::Failed;
}

class PosixInput : public InputFile {
public:
    PosixInput(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~PosixInput() override { close(fd_); }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        uint8_t* to = static_cast<uint8_t*>(buffer);
        while (size > 0) {
            // pread takes its own offset, so reads share no file position. A return of 0 is the
            // end of the file, so a range that reaches past it fails.
            ssize_t n = pread(fd_, to, size, static_cast<off_t>(offset));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return false;
            }
            to += n, offset += n, size -= n;
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

class PosixOutput : public OutputFile {
public:
    explicit PosixOutput(int fd) : fd_(fd) { buffer_.reserve(kSequentialChunk); }
    ~PosixOutput() override {
        if (fd_ >= 0) close(fd_);
    }
    // Small writes gather in the buffer; a large one goes to the file as it is.
    IoStatus Write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        IoStatus status = IoStatus::Ok;
        // Flushing first keeps the bytes in order: a large write that finds anything in the buffer
        // exceeds the limit here, so it never overtakes earlier bytes.
        if (buffer_.size() + size > kSequentialChunk && (status = Flush()) != IoStatus::Ok) return status;
        if (size >= kSequentialChunk) return Put(p, size);
        buffer_.insert(buffer_.end(), p, p + size);
        return status;
    }
    IoStatus Commit() override {
        IoStatus status = Flush();
        if (status == IoStatus::Ok && fdatasync(fd_) != 0) status = FromErrno(errno);
        // Closes even after a failed flush or sync, and keeps the first error. Without the -1
        // below, the destructor would close the same number again, by then perhaps another file's.
        if (close(fd_) != 0 && status == IoStatus::Ok) status = FromErrno(errno);
        fd_ = -1;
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
            ssize_t n = write(fd_, data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return FromErrno(errno);
            }
            done += n;
        }
        // Start writing these bytes back now, so that the flush at the commit has little left to
        // wait for.
        if (size > 0)
            sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
        // Create opens the file empty, so this count is also the offset at which the next bytes
        // land.
        written_ += size;
        return IoStatus::Ok;
    }
    int fd_;
    uint64_t written_ = 0;
    std::vector<uint8_t> buffer_;
};

IoStatus Result(int rc) { return rc == 0 ? IoStatus::Ok : FromErrno(errno); }

}  // namespace

std::unique_ptr<InputFile> PosixFileSystem::OpenRead(const std::string& path, IoStatus& status) {
    int fd = open(Full(path).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno tells something only when open failed; a folder opens for reading without an error
        // but is refused as Failed.
        status = fd < 0 ? FromErrno(errno) : IoStatus::Failed;
        if (fd >= 0) close(fd);
        return nullptr;
    }
    status = IoStatus::Ok;
    return std::unique_ptr<InputFile>(new PosixInput(fd, static_cast<uint64_t>(info.st_size)));
}

std::unique_ptr<OutputFile> PosixFileSystem::Create(const std::string& path, IoStatus& status) {
    int fd = open(Full(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        status = FromErrno(errno);
        return nullptr;
    }
    status = IoStatus::Ok;
    return std::unique_ptr<OutputFile>(new PosixOutput(fd));
}

IoStatus PosixFileSystem::FileExists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link counts as Failed even when it points to a
    // regular file.
    if (lstat(Full(path).c_str(), &info) != 0)
        return FromErrno(errno) == IoStatus::NotFound ? IoStatus::NotFound : IoStatus::Failed;
    return S_ISREG(info.st_mode) ? IoStatus::Ok : IoStatus::Failed;
}

IoStatus PosixFileSystem::Rename(const std::string& from, const std::string& to) {
    // The flag makes the kernel refuse an existing target in one step with the rename; that
    // refusal comes back as Failed.
    return Result(renameat2(AT_FDCWD, Full(from).c_str(), AT_FDCWD, Full(to).c_str(), RENAME_NOREPLACE));
}

IoStatus PosixFileSystem::Replace(const std::string& from, const std::string& to) {
    // An existing target is swapped in one step, so others see the old file or the new one, never
    // a gap.
    return Result(rename(Full(from).c_str(), Full(to).c_str()));
}

IoStatus PosixFileSystem::Remove(const std::string& path) { return Result(unlink(Full(path).c_str())); }

bool PosixFileSystem::IsFolder(const std::string& path) {
    struct stat info;
    return stat(Full(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

IoStatus PosixFileSystem::MakeFolder(const std::string& path) { return Result(mkdir(Full(path).c_str(), 0755)); }

IoStatus PosixFileSystem::RemoveFolder(const std::string& path) { return Result(rmdir(Full(path).c_str())); }

bool PosixFileSystem::FreeSpace(uint64_t& bytes) {
    struct statvfs info;
    if (statvfs(root_.c_str(), &info) != 0) return false;
    // f_bavail leaves out blocks reserved for root and counts in f_frsize units: 1,000 blocks of
    // 4,096 bytes are 4,096,000. The cast keeps the product in 64 bits.
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}  // namespace patchlib
