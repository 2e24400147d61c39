// What the executable delta needs to know of a Windows program or library: its image base, its
// sections, and the file offsets of the words its relocation table marks as absolute addresses.
// Those addresses move with the code and data they point to; pointed (with an address map) where
// their targets went in the new release, they match it (RemappedOldFile.h). Of a 64-bit image
// (PE32+), the low words of its 64-bit addresses are remapped so, the image-relative addresses
// of its exception table too, and its code section's rip-relative operands (BranchRemap.h).
// Read the same way by the patch maker and the decoder, from the same old file, so both remap
// the same words. Anything malformed (a truncated file, a table outside its section, entries
// that overlap) leaves the layout without relocations, which only costs patch size.
#pragma once

#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/OffsetMap.h"

#include <vector>

namespace patchlib {

// Far more than any real program has, and 16 MB of offsets at most.
constexpr size_t kMaxRelocations = 4u << 20;

class PeLayout {
public:
    struct Section {
        uint32_t address, rawOffset, rawSize;
    };

    // False for anything but a PE32 image, or a PE32+ one when `wide`, with a readable section
    // table.
    bool Read(InputFile& file, bool wide = true);

    // The image-relative address of a file offset inside a section's raw data, or false.
    bool AddressOf(uint64_t offset, uint32_t& address) const;
    bool Wide() const { return wide_; }  // a PE32+ image
    // Whether RemapAddresses or the code's rip-relative operands change anything.
    bool HasAddresses() const { return !relocations_.empty() || !relatives_.empty() || code_.end != 0; }
    // The code whose rip-relative operands `map` remaps: none but in a 64-bit image.
    RipCode CodeOf(const OffsetMap& map) const;

    // Points every relocated word lying wholly inside data[0, size) (the file's bytes from
    // `dataAt` on) where `map` says its target went; `map` is over image-relative addresses.
    void RemapAddresses(uint8_t* data, uint64_t dataAt, size_t size, const OffsetMap& map) const;

private:
    void ReadRelocations(InputFile& file, uint32_t tableAddress, uint32_t tableSize);
    void ReadExceptionTable(InputFile& file, uint32_t tableAddress, uint32_t tableSize);
    bool OffsetOf(uint32_t address, uint32_t& offset) const;

    bool wide_ = false;
    uint32_t imageBase_ = 0;
    std::vector<Section> sections_;
    std::vector<uint32_t> relocations_;  // increasing, at least 4 apart, each word inside the file
    std::vector<uint32_t> relatives_;    // the same, for words holding image-relative addresses
    RipCode code_;                       // without its map
};

}  // namespace patchlib
