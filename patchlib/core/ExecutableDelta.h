// The delta for executables: the new file told as runs that follow the old file with a
// difference added to each byte, and inserted bytes between them. The runs copy from the old
// file with its relocated addresses and its branches remapped (RemappedOldFile.h) by two maps the
// delta carries, so that code which only moved yields runs whose differences are almost all
// zero; they go in a stream of their own, which compresses to little.
//
//   u8 format (2 or 3), u64 old size, u64 new size, then five streams, each a u8 method (1 zlib)
//   and a u64 size, the streams' bytes following in order:
//   branches the offset map for branches (OffsetMap.h); no pieces: no branch is remapped
//   addresses the map of image-relative addresses; no pieces: no address is remapped
//   control  records of three varints: run length, inserted length, and a zigzag varint by
//            which the old cursor moves after the run (the run itself advances it)
//   diff     for each run, its bytes minus the old file's, modulo 256: zlib of zero-run tokens
//            (ZeroRunSource.h), or method 2, range coded by their model (DiffModel.h)
//   extra    the inserted bytes
// Format 2 remaps the addresses of 32-bit programs only and knows zlib only; format 3 remaps
// those of 64-bit ones too (PeLayout.h) and may range code the diff stream. The patch maker
// writes format 2 where the two agree, so that it still applies where only format 2 is known.
// The decoder holds no whole file: the maps, the old file's relocations, a few blocks of it, and
// fixed buffers.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/FileSystem.h"

namespace patchlib {

constexpr uint8_t kExecutableDeltaFormat = 2, kExtendedExecutableDeltaFormat = 3;
inline bool IsExecutableDeltaFormat(uint8_t format) {
    return format == kExecutableDeltaFormat || format == kExtendedExecutableDeltaFormat;
}
constexpr size_t kExecutableDeltaStreams = 5, kDiffStream = 3;
constexpr uint8_t kModelledDiff = 2;
constexpr size_t kExecutableDeltaHeaderSize = 1 + 8 + 8 + kExecutableDeltaStreams * (1 + 8);
// Far more than the pieces a real program's rebuild needs, and 16 MB at most in memory.
constexpr uint64_t kMaxOffsetMapPieces = 1 << 20;

// As ApplyDelta (Delta.h), for data in this format.
PatchResult ApplyExecutableDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                                 OutputFile& out);

}  // namespace patchlib
