// The delta for small files: the new file as one raw deflate stream whose preset dictionary is
// the whole old file, so that what the new file keeps costs a back-reference and the entry pays
// for no header, stream sizes or zlib framing. Such a file's delta is otherwise mostly that.
//
//   u8 format (4), then the raw deflate stream (no zlib header or check: the entry's digest of
//   the new file checks the result) to the end of the data.
// The sizes are the entry's and the old file's: deflate reaches back at most 32 KiB, so the old
// file is at most that and the decoder holds it whole, beside zlib's window and a fixed buffer.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/FileSystem.h"

namespace patchlib {

constexpr uint8_t kSmallDeltaFormat = 4;
constexpr size_t kMaxSmallDeltaOld = 32 << 10;

// For an old file of at most kMaxSmallDeltaOld bytes.
Bytes EncodeSmallDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize);

// As ApplyDelta (Delta.h), for data in this format.
PatchResult ApplySmallDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                            OutputFile& out);

}  // namespace patchlib
