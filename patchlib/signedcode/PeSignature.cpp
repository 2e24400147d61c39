/*
 * Finds the certificate table of a PE image, hashes the image around its signature fields and
 * extracts the signature blob. FindPeSignature must succeed first, because ImageDigest and
 * ReadSignatureBlob rely on the offsets and bounds it puts into PeLayout. Positions are 64-bit
 * file offsets, so sums of 32-bit header fields do not wrap.
 */
#include "patchlib/signedcode/PeSignature.h"

#include <algorithm>

namespace signedcode {

namespace {

constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr uint16_t kCertificateRevision = 0x0200, kPkcsSignedData = 0x0002;
// Bounds the allocation that a length field from the file can cause.
constexpr uint64_t kMaxBlob = 1 << 20;
constexpr uint32_t kSecurityEntry = 4;  // index in the data directory

// Low byte first, as PE stores its numbers: the bytes 4D 5A give 0x5A4D.
bool ReadU16(patchlib::InputFile& file, uint64_t at, uint16_t& v) {
    uint8_t b[2];
    if (!file.ReadAt(at, b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ReadU32(patchlib::InputFile& file, uint64_t at, uint32_t& v) {
    uint8_t b[4];
    if (!file.ReadAt(at, b, 4)) return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Hashes from up to but not including to, in pieces of 64 KiB; an empty range succeeds and adds
// nothing.
bool HashRange(patchlib::InputFile& file, uint64_t from, uint64_t to, patchlib::Sha256& hash) {
    std::vector<uint8_t> buffer(1 << 16);
    while (from < to) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - from));
        if (!file.ReadAt(from, buffer.data(), n)) return false;
        hash.Update(buffer.data(), n);
        from += n;
    }
    return true;
}

}  // namespace

bool FindPeSignature(patchlib::InputFile& file, PeLayout& layout) {
    uint16_t mz, magic;
    uint32_t peOffset, signature, entries, tableOffset, tableSize;
    if (!ReadU16(file, 0, mz) || mz != 0x5A4D || !ReadU32(file, 0x3C, peOffset) ||
        !ReadU32(file, peOffset, signature) || signature != 0x00004550)
        return false;
    // Skips the 4-byte signature and the 20-byte file header. With peOffset 0x80 this is 152; in a
    // PE32 file the directory count is then at 244, the directories start at 248 and the
    // certificate entry is at 280.
    const uint64_t optional = uint64_t(peOffset) + 24;
    if (!ReadU16(file, optional, magic) || (magic != kPe32 && magic != kPe32Plus)) return false;
    const uint64_t directoryCount = optional + (magic == kPe32 ? 92 : 108);
    const uint64_t directories = directoryCount + 4;
    // The directory may be cut short, so entry 4 exists only if the count is at least 5.
    if (!ReadU32(file, directoryCount, entries) || entries <= kSecurityEntry) return false;
    layout.checksumOffset = optional + 64;
    layout.directoryOffset = directories + 8 * kSecurityEntry;
    if (!ReadU32(file, layout.directoryOffset, tableOffset) || !ReadU32(file, layout.directoryOffset + 4, tableSize))
        return false;
    // Unlike the other directory entries, this one holds a file offset, not a virtual address, and
    // needs no mapping through the sections.
    layout.tableOffset = tableOffset;
    layout.tableSize = tableSize;
    // The table must lie after the headers it is described in and inside the file.
    return tableSize >= 8 && layout.tableOffset >= layout.directoryOffset + 8 && layout.tableOffset <= file.Size() &&
           layout.tableSize <= file.Size() - layout.tableOffset;
}

bool ImageDigest(patchlib::InputFile& file, const PeLayout& layout, patchlib::Sha256& hash, patchlib::Digest& digest) {
    // Four ranges in file order, leaving gaps of 4 bytes, 8 bytes and the table; data behind the
    // table is hashed too. The hash must come in fresh, as earlier input would change the result.
    if (!HashRange(file, 0, layout.checksumOffset, hash) ||
        !HashRange(file, layout.checksumOffset + 4, layout.directoryOffset, hash) ||
        !HashRange(file, layout.directoryOffset + 8, layout.tableOffset, hash) ||
        !HashRange(file, layout.tableOffset + layout.tableSize, file.Size(), hash))
        return false;
    digest = hash.Final();
    return true;
}

bool ReadSignatureBlob(patchlib::InputFile& file, const PeLayout& layout, std::vector<uint8_t>& blob) {
    uint32_t length;
    uint16_t revision, type;
    if (!ReadU32(file, layout.tableOffset, length) || !ReadU16(file, layout.tableOffset + 4, revision) ||
        !ReadU16(file, layout.tableOffset + 6, type) || revision != kCertificateRevision || type != kPkcsSignedData ||
        length < 8 || length > layout.tableSize || length - 8 > kMaxBlob)
        return false;
    blob.resize(length - 8);
    return file.ReadAt(layout.tableOffset + 8, blob.data(), blob.size());
}

}  // namespace signedcode
