// The delta for executables: the new file told as runs that follow the old file with a
// difference added to each byte, and inserted bytes between them. Matching sees both files
// through the branch filter (BranchFilter.h), so that code which only moved yields runs whose
// differences are almost all zero; they go in a stream of their own, which compresses to little.
//
//   u8 format (2), u64 old size, u64 new size, u8 filter (0 none, 1 x86 branches), then three
//   streams, each a u8 method (1 zlib) and a u64 size, the streams' bytes following in order:
//   control  records of three varints: run length, inserted length, and a zigzag varint by
//            which the old cursor moves after the run (the run itself advances it)
//   diff     for each run, its bytes minus the old file's, modulo 256, as zero-run tokens
//            (ZeroRunSource.h)
//   extra    the inserted bytes
// Runs copy from the filtered old file, and the filter is undone on the output as it is written:
// the decoder holds no whole file, only a few blocks of the old one and a buffer of the new.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/FileSystem.h"

namespace patchlib {

constexpr uint8_t kExecutableDeltaFormat = 2;
constexpr size_t kExecutableDeltaHeaderSize = 1 + 8 + 8 + 1 + 3 * (1 + 8);

enum class DeltaFilter : uint8_t { None = 0, X86Branches = 1 };

// As ApplyDelta (Delta.h), for data in this format.
PatchResult ApplyExecutableDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old,
                                 uint64_t newSize, OutputFile& out);

}  // namespace patchlib
