// Whole file contents in a patch (ops Add and Whole): a method byte, then the bytes stored as
// they are or as one zlib stream, whichever is smaller.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/Spool.h"

namespace patchlib {

// Goes through `content` once more when storing it wins.
void EncodeContent(const ChunkSource& content, Spool& out);
Bytes EncodeContent(const uint8_t* data, size_t size);

// Writes the `newSize` bytes held in container[offset, offset + size) to `out`.
PatchResult WriteContent(InputFile& container, uint64_t offset, uint64_t size, uint64_t newSize, OutputFile& out);

}  // namespace patchlib
