// The old file as the executable delta's runs see it: through the branch filter, read at any
// offset without holding the file. One pass at the start notes, for every block, where the
// filter's first instruction reaching into it begins; a block is then filtered on its own when
// read, and the last few read are kept, since runs mostly go forward with small jumps.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <vector>

namespace patchlib {

class FilteredOldFile : public InputFile {
public:
    explicit FilteredOldFile(InputFile& old);

    // False when the old file cannot be read.
    bool Scan();

    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override;

private:
    struct Slot {
        uint64_t block = ~uint64_t(0);
        std::vector<uint8_t> bytes;
    };

    // The old file's bytes from `from` on, as far as filtering up to `limit` needs them.
    bool ReadRaw(uint64_t from, uint64_t limit);
    bool Load(uint64_t block, Slot& slot);

    InputFile& old_;
    uint64_t size_;
    std::vector<uint8_t> back_;  // per block, how far before it that instruction begins (0..5)
    std::vector<Slot> slots_;
    std::vector<uint8_t> raw_;
};

}  // namespace patchlib
