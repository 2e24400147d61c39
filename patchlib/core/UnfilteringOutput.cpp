/*
 * Gathers written bytes in a 1 MiB buffer, undoes the branch filter on them in place and forwards
 * what is decided. Write calls Pass whenever the buffer is full or holds the file's last byte.
 * Pass moves the undecided tail to the front, where the next bytes join it.
 */
#include "patchlib/core/UnfilteringOutput.h"

#include "patchlib/core/BranchFilter.h"

#include <algorithm>

namespace patchlib {

namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

UnfilteringOutput::UnfilteringOutput(OutputFile& out, uint64_t fileSize) : out_(out), fileSize_(fileSize) {
    buffer_.reserve(kBufferSize);
}

IoStatus UnfilteringOutput::Write(const void* data, size_t size) {
    // bufferAt_ plus the buffer's length is the number of bytes accepted so far, which this test
    // keeps within fileSize_, so the subtraction cannot wrap.
    if (size > fileSize_ - bufferAt_ - buffer_.size()) return IoStatus::Failed;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (size > 0) {
        size_t n = std::min(size, kBufferSize - buffer_.size());
        buffer_.insert(buffer_.end(), from, from + n);
        from += n;
        size -= n;
        if (buffer_.size() == kBufferSize || bufferAt_ + buffer_.size() == fileSize_) {
            IoStatus status = Pass();
            if (status != IoStatus::Ok) return status;
        }
    }
    return IoStatus::Ok;
}

// Everything up to the first instruction the buffer cannot yet decide.
IoStatus UnfilteringOutput::Pass() {
    uint64_t end = bufferAt_ + buffer_.size();
    // Before the file's end, an instruction starting in the last kBranchSpan - 1 bytes may
    // continue in bytes not yet written, so decisions stop short of them.
    uint64_t limit = end == fileSize_ ? end : end - (kBranchSpan - 1);
    uint64_t next = FilterBranches(buffer_.data(), bufferAt_, bufferAt_, limit, fileSize_, FilterDirection::Decode).next;
    size_t done = static_cast<size_t>(next - bufferAt_);
    IoStatus status = out_.Write(buffer_.data(), done);
    buffer_.erase(buffer_.begin(), buffer_.begin() + done);
    bufferAt_ = next;
    return status;
}

}  // namespace patchlib
