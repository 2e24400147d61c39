// The old file as the executable delta's runs see it: its branches remapped (BranchRemap.h), read
// at any offset without holding the file. One pass at the start notes, for every block, where the
// branch reaching into it begins; a block is then remapped on its own when read, and the last
// few read are kept, since runs mostly go forward with small jumps.
#pragma once

#include "patchlib/core/FileSystem.h"
#include "patchlib/core/OffsetMap.h"

#include <vector>

namespace patchlib {

class RemappedOldFile : public InputFile {
public:
    RemappedOldFile(InputFile& old, const OffsetMap& map);

    // False when the old file cannot be read.
    bool Scan();

    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

private:
    struct Slot {
        uint64_t block = ~uint64_t(0);
        std::vector<uint8_t> bytes;
    };

    // The old file's bytes from `from` on, as far as remapping up to `limit` needs them.
    bool ReadRaw(uint64_t from, uint64_t limit);
    bool Load(uint64_t block, Slot& slot);

    InputFile& old_;
    const OffsetMap& map_;
    uint64_t size_;
    std::vector<uint8_t> back_;  // per block, how far before it that branch begins (0..5)
    std::vector<Slot> slots_;
    std::vector<uint8_t> raw_;
};

}  // namespace patchlib
