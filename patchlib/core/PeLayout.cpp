/*
 * Finds the words of a Windows PE image that hold addresses, and rewrites them through an offset
 * map. Read takes the sections first, because both table readers turn image-relative addresses
 * into file offsets through them. The relocation table, and for a PE32+ image the exception table,
 * then become two ascending lists of file offsets, which RemapAddresses applies to one chunk of
 * the file at a time. A table that cannot be used leaves its list empty, and Read still succeeds.
 */
#include "patchlib/core/PeLayout.h"

#include <algorithm>

namespace patchlib {

namespace {

constexpr uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
constexpr size_t kMaxSections = 96;
constexpr uint32_t kMaxTableSize = 64u << 20;
constexpr int kHighLow = 3;  // a 32-bit address
constexpr int kDir64 = 10;   // a 64-bit address: its low word moves as a 32-bit one would
constexpr uint32_t kCode = 0x20, kExecutable = 0x20000000;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Comparing size with what is left of the file, instead of adding it to at, cannot overflow.
bool ReadSome(InputFile& file, uint64_t at, std::vector<uint8_t>& bytes, size_t size) {
    bytes.resize(size);
    return at <= file.Size() && size <= file.Size() - at && file.ReadAt(at, bytes.data(), size);
}

}  // namespace

bool PeLayout::Read(InputFile& file, bool wide) {
    *this = PeLayout();
    std::vector<uint8_t> bytes;
    if (!ReadSome(file, 0, bytes, 0x40) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    uint32_t header = U32(&bytes[0x3C]);
    if (!ReadSome(file, header, bytes, 24 + 96 + 16 * 8)) return false;
    // Without wide, plus stays false for a PE32+ image, and the magic check below refuses it.
    bool plus = wide && U16(&bytes[24]) == kPe32PlusMagic;
    // PE32+ has its directories 16 bytes further on, so the read must be longer. Pointers into
    // bytes are taken only afterwards, as a resize may move the buffer.
    if (plus && !ReadSome(file, header, bytes, 24 + 112 + 16 * 8)) return false;
    uint16_t sectionCount = U16(&bytes[6]), optionalSize = U16(&bytes[20]);
    const uint8_t* optional = &bytes[24];
    const uint8_t* directories = optional + (plus ? 112 : 96);
    if (U32(&bytes[0]) != 0x4550 || (U16(optional) != kPe32Magic && !plus) || sectionCount > kMaxSections ||
        optionalSize < directories - optional + 6 * 8)
        return false;
    wide_ = plus;
    imageBase_ = U32(optional + (plus ? 24 : 28));
    uint32_t exceptionAddress = U32(directories + 3 * 8), exceptionSize = U32(directories + 3 * 8 + 4);
    uint32_t tableAddress = U32(directories + 5 * 8), tableSize = U32(directories + 5 * 8 + 4);
    // Reusing the buffer ends the life of optional and directories; all that is needed from them
    // has been copied by now.
    if (!ReadSome(file, uint64_t(header) + 24 + optionalSize, bytes, sectionCount * 40u)) return false;
    for (size_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = &bytes[i * 40];
        sections_.push_back({U32(s + 12), U32(s + 20), U32(s + 16)});
        // The largest section of code holds the program's code; a linker makes one.
        uint64_t end = std::min<uint64_t>(uint64_t(U32(s + 20)) + U32(s + 16), file.Size());
        // Either flag marks code. Requiring end to lie past the section's start keeps the unsigned
        // subtraction from wrapping when the file is cut short.
        if (plus && (U32(s + 36) & (kCode | kExecutable)) && end > U32(s + 20) &&
            end - U32(s + 20) > code_.end - code_.start)
            code_.start = U32(s + 20), code_.end = end, code_.address = U32(s + 12);
    }
    // Relocations come first, since the exception table is checked against them for overlap.
    ReadRelocations(file, tableAddress, tableSize);
    if (plus) ReadExceptionTable(file, exceptionAddress, exceptionSize);
    return true;
}

void PeLayout::ReadRelocations(InputFile& file, uint32_t tableAddress, uint32_t tableSize) {
    uint32_t tableOffset;
    std::vector<uint8_t> table;
    if (tableSize == 0 || tableSize > kMaxTableSize || !OffsetOf(tableAddress, tableOffset) ||
        !ReadSome(file, tableOffset, table, tableSize))
        return;
    for (size_t at = 0; at + 8 <= table.size();) {
        uint32_t page = U32(&table[at]), blockSize = U32(&table[at + 4]);
        // A block counts its own 8-byte header, so a smaller size is invalid, and zero would loop
        // forever. One bad block drops the whole list, not just its own entries.
        if (blockSize < 8 || blockSize > table.size() - at || blockSize % 2) return relocations_.clear();
        for (size_t entry = at + 8; entry + 2 <= at + blockSize; entry += 2) {
            uint16_t value = U16(&table[entry]);
            uint32_t offset;
            // The top four bits are the type and the low twelve the place in the page: 0x3004 in
            // page 0x1000 is type 3 at address 0x1004.
            if (value >> 12 != kHighLow && value >> 12 != kDir64) continue;
            if (!OffsetOf(page + (value & 0xFFF), offset) || uint64_t(offset) + 4 > file.Size() ||
                relocations_.size() == kMaxRelocations)
                return relocations_.clear();
            relocations_.push_back(offset);
        }
        at += blockSize;
    }
    // RemapAddresses searches by bisection and needs ascending order. Sorting also brings
    // duplicates and overlapping words together, where a gap under 4 reveals them.
    std::sort(relocations_.begin(), relocations_.end());
    for (size_t i = 1; i < relocations_.size(); ++i)
        if (relocations_[i] - relocations_[i - 1] < 4) return relocations_.clear();
}

// Its entries are three image-relative addresses each (a function's start, end and unwind data).
// Words that overlap a relocated one would be remapped twice, so such a table is left alone.
void PeLayout::ReadExceptionTable(InputFile& file, uint32_t tableAddress, uint32_t tableSize) {
    uint32_t tableOffset;
    std::vector<uint8_t> table;
    if (tableSize == 0 || tableSize > kMaxTableSize || !OffsetOf(tableAddress, tableOffset) ||
        !ReadSome(file, tableOffset, table, tableSize) || tableSize / 4 > kMaxRelocations)
        return;
    // An incomplete last entry is dropped: a size of 40 gives 36 bytes, which is nine words.
    for (uint32_t at = 0; at < tableSize / 12 * 12; at += 4) relatives_.push_back(tableOffset + at);
    auto reloc = relocations_.begin();
    for (uint32_t word : relatives_) {
        while (reloc != relocations_.end() && *reloc + 4 <= word) ++reloc;
        // Both lists ascend, so one pass is enough. A relocated word at 100 covers 100 to 103 and
        // clashes with any word starting at 97 to 103.
        if (reloc != relocations_.end() && *reloc < word + 4) return relatives_.clear();
    }
}

// The result keeps a pointer to map, so map must outlive it.
RipCode PeLayout::CodeOf(const OffsetMap& map) const {
    RipCode code = code_;
    code.addresses = &map;
    return code;
}

bool PeLayout::OffsetOf(uint32_t address, uint32_t& offset) const {
    for (const Section& s : sections_)
        if (address >= s.address && address - s.address < s.rawSize) {
            // With address 0x1000 and raw offset 0x400, 0x1010 becomes 0x410. A sum that wraps
            // past 32 bits comes out below rawOffset and is refused.
            offset = s.rawOffset + (address - s.address);
            return offset >= s.rawOffset;
        }
    return false;
}

bool PeLayout::AddressOf(uint64_t offset, uint32_t& address) const {
    for (const Section& s : sections_)
        if (offset >= s.rawOffset && offset - s.rawOffset < s.rawSize) {
            address = static_cast<uint32_t>(s.address + (offset - s.rawOffset));
            return true;
        }
    return false;
}

void PeLayout::RemapAddresses(uint8_t* data, uint64_t dataAt, size_t size, const OffsetMap& map) const {
    for (const auto* words : {&relocations_, &relatives_}) {
        uint32_t base = words == &relocations_ ? imageBase_ : 0;
        auto word = std::lower_bound(words->begin(), words->end(), dataAt);
        // Only words wholly inside the chunk are changed; one that straddles either end stays as
        // it is.
        for (; word != words->end() && *word + uint64_t(4) <= dataAt + size; ++word) {
            uint8_t* p = data + (*word - dataAt);
            // Relocated words include the image base, while exception table words do not. With
            // base 0x400000, 0x401010 is looked up as 0x1010; if that maps to 0x1030, 0x401030 is
            // stored.
            uint32_t moved = static_cast<uint32_t>(map.Map(U32(p) - base)) + base;
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(moved >> (8 * i));
        }
    }
}

}  // namespace patchlib
