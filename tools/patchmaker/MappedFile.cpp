/*
 * Maps a file read-only and walks it in window-sized chunks, dropping the pages after each one.
 * Comparing and hashing both go through ForEachChunk, so neither keeps a whole file resident. The
 * mapping belongs to the object, and pointers into it end with it.
 */
#include "MappedFile.h"

#include "InstallFolder.h"
#include "patchlib/core/Delta.h"
#include "patchlib/host/OpenSslCrypto.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace patchmaker {

MappedFile::MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        throw MakerError("cannot read " + path);
    }
    size_ = static_cast<uint64_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null data_ with size 0; the
    // destructor and GiveBack test for that.
    if (size_ > 0) {
        void* map = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            throw MakerError("cannot read " + path);
        }
        // The mapping outlives the descriptor, which can therefore be closed right after.
        data_ = static_cast<const uint8_t*>(map);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
}

// The address range stays mapped: a later read brings the pages back from the file, so pointers
// from Data() remain usable.
void MappedFile::GiveBack() const {
    if (data_) ::madvise(const_cast<uint8_t*>(data_), static_cast<size_t>(size_), MADV_DONTNEED);
}

void MappedFile::ForEachChunk(const patchlib::ChunkTaker& take) const {
    for (uint64_t at = 0; at < size_; at += patchlib::kWindowStep) {
        // The last chunk is cut to what is left; an empty file yields no chunk.
        take(data_ + at, static_cast<size_t>(std::min(size_ - at, patchlib::kWindowStep)));
        GiveBack();
    }
}

bool MappedFile::SameAs(const MappedFile& other) const {
    // Equal sizes also keep the memcmp below inside the other mapping.
    if (size_ != other.size_) return false;
    bool same = true;
    ForEachChunk([&](const uint8_t* data, size_t size) {
        // data - data_ is the chunk's offset, which finds the same place in the other file. After
        // a difference the walk goes on, but without comparing.
        same = same && std::memcmp(data, other.data_ + (data - data_), size) == 0;
        other.GiveBack();
    });
    return same;
}

patchlib::Digest Sha256Of(const patchlib::ChunkSource& content) {
    std::unique_ptr<patchlib::Sha256> hash = patchlib::OpenSslCrypto().NewSha256();
    content.ForEachChunk([&hash](const uint8_t* data, size_t size) { hash->Update(data, size); });
    return hash->Final();
}

}  // namespace patchmaker
