#include "patchlib/core/RemappedOldFile.h"

#include "patchlib/core/BranchRemap.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

namespace {

constexpr uint64_t kBlockSize = 1 << 16;
constexpr size_t kSlots = 16;
constexpr uint64_t kScanBlocks = 16;  // read together in the first pass

}  // namespace

RemappedOldFile::RemappedOldFile(InputFile& old, const OffsetMap& map)
    : old_(old), map_(map), size_(old.Size()), slots_(kSlots) {}

bool RemappedOldFile::ReadRaw(uint64_t from, uint64_t limit) {
    uint64_t end = std::min(limit + kBranchSpan - 1, size_);
    raw_.resize(static_cast<size_t>(end - from));
    return old_.ReadAt(from, raw_.data(), raw_.size());
}

bool RemappedOldFile::Scan() {
    uint64_t blocks = (size_ + kBlockSize - 1) / kBlockSize;
    back_.assign(static_cast<size_t>(blocks), 0);
    uint64_t next = 0;
    for (uint64_t group = 0; group < blocks; group += kScanBlocks) {
        uint64_t rawAt = next;
        if (!ReadRaw(rawAt, std::min((group + kScanBlocks) * kBlockSize, size_))) return false;
        for (uint64_t block = group; block < std::min(group + kScanBlocks, blocks); ++block) {
            uint64_t limit = std::min((block + 1) * kBlockSize, size_);
            BranchPoints points = RemapBranches(raw_.data(), rawAt, next, limit, size_, map_);
            next = points.next;
            if (block + 1 < blocks && next > limit) back_[block + 1] = static_cast<uint8_t>(limit - points.last);
        }
    }
    raw_.clear();
    raw_.shrink_to_fit();
    return true;
}

bool RemappedOldFile::Load(uint64_t block, Slot& slot) {
    uint64_t begin = block * kBlockSize;
    uint64_t from = begin - back_[block];
    uint64_t limit = std::min(begin + kBlockSize, size_);
    if (!ReadRaw(from, limit)) return false;
    RemapBranches(raw_.data(), from, from, limit, size_, map_);
    size_t skip = static_cast<size_t>(begin - from);
    slot.bytes.assign(raw_.begin() + skip, raw_.begin() + skip + static_cast<size_t>(limit - begin));
    slot.block = block;
    return true;
}

bool RemappedOldFile::ReadAt(uint64_t offset, void* buffer, size_t size) {
    if (offset > size_ || size > size_ - offset) return false;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        uint64_t block = offset / kBlockSize;
        Slot& slot = slots_[block % kSlots];
        if (slot.block != block && !Load(block, slot)) return false;
        size_t at = static_cast<size_t>(offset - block * kBlockSize);
        size_t n = std::min(size, slot.bytes.size() - at);
        std::memcpy(to, slot.bytes.data() + at, n);
        to += n;
        offset += n;
        size -= n;
    }
    return true;
}

}  // namespace patchlib
