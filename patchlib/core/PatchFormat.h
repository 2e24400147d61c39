// The patch container: what one patch does to each file of the installation.
//
// All numbers little-endian.
//   header    40 bytes: "ELKPATCH", u32 format (1 or 2), u32 from version, u32 to version,
//             u32 entry count, u64 manifest size, u64 container size (the whole file)
//   manifest  the entries, back to back; in format 1:
//               u8 op, u8 flags, u16 path length, path (installation-relative, '/' separated)
//               before digest (32)                       ops Delta, Whole, Delete without kAnyBefore
//               after digest (32), u64 after size,
//               u64 data offset, u64 data size           ops Add, Delta, Whole
//             in format 2, which the patch maker writes: beside the digests, an entry then costs
//             little more than its file's name, where it once cost 24 bytes of numbers and the
//             folder that it shares with the entry before
//               u8 op, u8 flags, varint length of the path's start that is the path before's,
//               varint length of the rest, the rest (a path of 65535 bytes at most)
//               before digest (32)                       as in format 1
//               after digest (32), varint after size,
//               varint data size                         ops Add, Delta, Whole
//             and the entries' data follow the manifest back to back, in their order, up to
//             the signature
//   data      the entries' data, anywhere between the manifest and the signature (format 1)
//   signature ECDSA P-256 r || s (64 bytes) over the SHA-256 of everything before it
//
// Data of Add and Whole: u8 method (0 stored, 1 zlib) and the content. Data of Delta: see Delta.h.
// The versions are the operator's numbers, for people and tools; the engine trusts only hashes.
#pragma once

#include "patchlib/core/Crypto.h"

#include <cstdint>
#include <string>
#include <vector>

namespace patchlib {

constexpr char kContainerMagic[8] = {'E', 'L', 'K', 'P', 'A', 'T', 'C', 'H'};
constexpr uint32_t kContainerFormat = 1, kCompactContainerFormat = 2;
constexpr size_t kMaxPathSize = 0xFFFF;
constexpr size_t kHeaderSize = 40;
constexpr size_t kSignatureSize = 64;

enum class FileOp : uint8_t {
    Add = 1,    // the file must not exist; whole content
    Delta = 2,  // binary delta against the old content
    Whole = 3,  // the old content is replaced by whole content
    Delete = 4,
};

// Add or Delete whatever is there now. Used for the reverse patch a patch carries: a launcher that
// stepped down with a program may have left an older copy of it behind, and a reverse patch
// removes itself, while it cannot know its own digest.
constexpr uint8_t kAnyBefore = 1;

enum class ContentMethod : uint8_t { Stored = 0, Zlib = 1 };

struct FileEntry {
    FileOp op = FileOp::Add;
    uint8_t flags = 0;
    std::string path;
    Digest before{};
    Digest after{};
    uint64_t afterSize = 0;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;

    bool AnyBefore() const { return (flags & kAnyBefore) != 0; }
    bool HasBefore() const { return op != FileOp::Add && !AnyBefore(); }
    bool HasNew() const { return op != FileOp::Delete; }
};

struct PatchManifest {
    uint32_t fromVersion = 0;
    uint32_t toVersion = 0;
    std::vector<FileEntry> entries;
};

}  // namespace patchlib
