// The old file as the executable delta's runs see it: its relocated addresses remapped
// (PeLayout.h), then its branches (BranchRemap.h), read at any offset without holding the file.
// A block is remapped when first read, and the blocks read last are kept; remapping a block tells
// where the branch reaching into the next one begins, so that it too can be remapped on its own.
#pragma once

#include "patchlib/core/FileSystem.h"
#include "patchlib/core/OffsetMap.h"
#include "patchlib/core/PeLayout.h"

#include <vector>

namespace patchlib {

class RemappedOldFile : public InputFile {
public:
    // `addressMap` is over image-relative addresses; when it is empty, no address is remapped.
    // A 64-bit image's addresses are remapped only when `wide` (PeLayout.h). Both maps must
    // outlive the object.
    RemappedOldFile(InputFile& old, const OffsetMap& branchMap, const OffsetMap& addressMap, bool wide = true);

    // Reads the old file's layout and remaps its first block; false when the file cannot be read.
    bool Scan();

    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

private:
    struct Slot {
        uint64_t block = ~uint64_t(0);
        std::vector<uint8_t> bytes;
    };

    // The old file's bytes from `from` on, as far as remapping branches up to `limit` needs
    // them, with their addresses remapped: into raw_, from rawAt_ on.
    bool ReadView(uint64_t from, uint64_t limit);
    // Remaps `block` into `slot`, and the blocks before it not yet remapped into theirs.
    bool Load(uint64_t block, Slot& slot);
    // Remaps `block`, whose branch reaching in is known, into `slot`.
    bool Remap(uint64_t block, Slot& slot);

    InputFile& old_;
    const OffsetMap& branchMap_;
    const OffsetMap& addressMap_;
    bool wide_;
    PeLayout layout_;
    RipCode code_;
    uint64_t size_;
    std::vector<uint8_t> back_;  // per block, how far before it that branch begins (0..6)
    uint64_t scanned_ = 0;       // the blocks before it have been remapped, so their back_ is known
    std::vector<Slot> slots_;
    std::vector<uint8_t> raw_;
    uint64_t rawAt_ = 0;
};

}  // namespace patchlib
