/*
 * Collects bytes in held_ until a write would take them past 4 MiB, then moves them to a temporary
 * file that takes all later writes. Whether file_ is set tells where the content lies, and size_
 * counts it in both cases. ForEachChunk reads either form, and Append and ToBytes are built on it.
 */
#include "patchlib/core/Spool.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace patchlib {

namespace {

[[noreturn]] void Fail() { throw std::runtime_error("cannot write a temporary file (is the temporary folder full?)"); }

}  // namespace

Spool::~Spool() {
    if (file_) std::fclose(file_);
}

// The source is left with no file and a size of zero, so its destructor does not close the stream
// taken over here.
Spool::Spool(Spool&& other) noexcept
    : held_(std::move(other.held_)), file_(std::exchange(other.file_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Spool& Spool::operator=(Spool&& other) noexcept {
    if (this != &other) {
        if (file_) std::fclose(file_);
        held_ = std::move(other.held_);
        file_ = std::exchange(other.file_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void Spool::Spill() {
    file_ = std::tmpfile();
    if (!file_) Fail();
    if (!held_.empty() && std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size()) Fail();
    // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
    Bytes().swap(held_);
}

void Spool::Write(const void* data, size_t size) {
    if (size == 0) return;
    // Exactly 4 MiB in total still stays in memory; one byte more spills the held bytes first, and
    // the new data follows them into the file.
    if (!file_ && held_.size() + size > kHeldInMemory) Spill();
    if (file_) {
        if (std::fwrite(data, 1, size, file_) != size) Fail();
    } else {
        PutBytes(held_, data, size);
    }
    size_ += size;
}

void Spool::Append(const ChunkSource& source) {
    source.ForEachChunk([this](const uint8_t* data, size_t size) { Write(data, size); });
}

void Spool::ForEachChunk(const ChunkTaker& take) const {
    if (!file_) {
        if (!held_.empty()) take(held_.data(), held_.size());
        return;
    }
    // The stream was last written to, and C requires a flush or a seek before it may be read.
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) Fail();
    Bytes chunk(1 << 20);
    for (uint64_t left = size_; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        if (std::fread(chunk.data(), 1, n, file_) != n) throw std::runtime_error("cannot read a temporary file back");
        take(chunk.data(), n);
        left -= n;
    }
    // Puts the position back at the end, so that a later Write appends instead of overwriting.
    if (std::fseek(file_, 0, SEEK_END) != 0) Fail();
}

Bytes Spool::ToBytes() const {
    Bytes out;
    out.reserve(static_cast<size_t>(size_));
    ForEachChunk([&out](const uint8_t* data, size_t size) { PutBytes(out, data, size); });
    return out;
}

}  // namespace patchlib
