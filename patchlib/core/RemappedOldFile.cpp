#include "patchlib/core/RemappedOldFile.h"

#include "patchlib/core/BranchRemap.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

namespace {

constexpr uint64_t kBlockSize = 1 << 16;
// Runs jump back and forth over the old file: 16 MB of remapped blocks keep most jumps from
// remapping a block again.
constexpr size_t kSlots = 256;

}  // namespace

RemappedOldFile::RemappedOldFile(InputFile& old, const OffsetMap& branchMap, const OffsetMap& addressMap, bool wide)
    : old_(old), branchMap_(branchMap), addressMap_(addressMap), wide_(wide), size_(old.Size()), slots_(kSlots) {}

bool RemappedOldFile::ReadView(uint64_t from, uint64_t limit) {
    // A relocated word reaching into the bytes asked for is remapped whole.
    constexpr uint64_t kMargin = 3;
    rawAt_ = from >= kMargin ? from - kMargin : 0;
    uint64_t end = std::min(std::min(limit + kBranchSpan - 1, size_) + kMargin, size_);
    raw_.resize(static_cast<size_t>(end - rawAt_));
    if (!old_.ReadAt(rawAt_, raw_.data(), raw_.size())) return false;
    if (layout_.HasAddresses()) layout_.RemapAddresses(raw_.data(), rawAt_, raw_.size(), addressMap_);
    return true;
}

bool RemappedOldFile::Scan() {
    back_.assign(static_cast<size_t>((size_ + kBlockSize - 1) / kBlockSize), 0);
    if (!addressMap_.Empty()) layout_.Read(old_, wide_);  // a file it cannot take keeps its addresses
    code_ = layout_.CodeOf(addressMap_);
    return size_ == 0 || Load(0, slots_[0]);
}

bool RemappedOldFile::Load(uint64_t block, Slot& slot) {
    // Where a block's first decision point lies is known once the block before it was remapped:
    // the blocks up to it are remapped first, in order, and kept as the reads after mostly want them.
    while (scanned_ < block)
        if (!Remap(scanned_, slots_[scanned_ % kSlots])) return false;  // advances scanned_
    return Remap(block, slot);
}

bool RemappedOldFile::Remap(uint64_t block, Slot& slot) {
    uint64_t begin = block * kBlockSize;
    uint64_t from = begin - back_[block];
    uint64_t limit = std::min(begin + kBlockSize, size_);
    if (!ReadView(from, limit)) return false;
    BranchPoints points = RemapBranches(raw_.data(), rawAt_, from, limit, size_, branchMap_, code_);
    if (block + 1 < back_.size() && points.next > limit) back_[block + 1] = static_cast<uint8_t>(limit - points.last);
    size_t skip = static_cast<size_t>(begin - rawAt_);
    slot.bytes.assign(raw_.begin() + skip, raw_.begin() + skip + static_cast<size_t>(limit - begin));
    slot.block = block;
    scanned_ = std::max(scanned_, block + 1);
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
