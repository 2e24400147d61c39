// What the executable delta needs to know of a 32-bit Windows program or library: its image
// base, its sections, and the file offsets of the words its relocation table marks as absolute
// addresses. Those addresses move with the code and data they point to; pointed (with an address
// map) where their targets went in the new release, they match it (RemappedOldFile.h).
// Read the same way by the patch maker and the decoder, from the same old file, so both remap
// the same words. Anything malformed (a truncated file, a table outside its section, entries
// that overlap) leaves the layout without relocations, which only costs patch size.
#pragma once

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

    // False for anything but a PE32 image with a readable section table.
    bool Read(InputFile& file);

    // The image-relative address of a file offset inside a section's raw data, or false.
    bool AddressOf(uint64_t offset, uint32_t& address) const;
    bool HasRelocations() const { return !relocations_.empty(); }

    // Points every relocated word lying wholly inside data[0, size) (the file's bytes from
    // `dataAt` on) where `map` says its target went; `map` is over image-relative addresses.
    void RemapAddresses(uint8_t* data, uint64_t dataAt, size_t size, const OffsetMap& map) const;

private:
    void ReadRelocations(InputFile& file, uint32_t tableAddress, uint32_t tableSize);
    bool OffsetOf(uint32_t address, uint32_t& offset) const;

    uint32_t imageBase_ = 0;
    std::vector<Section> sections_;
    std::vector<uint32_t> relocations_;  // increasing, at least 4 apart, each word inside the file
};

}  // namespace patchlib
