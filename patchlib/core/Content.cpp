/*
 * Packs a whole file's bytes behind a method byte and unpacks them again. Encoding deflates into a
 * temporary spool first, because the method can be chosen, and its byte written, only once the
 * packed size is known. Decoding picks a byte source by that method, then moves the data through
 * one buffer in a loop both methods share.
 */
#include "patchlib/core/Content.h"

#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/Zlib.h"

#include <algorithm>

namespace patchlib {

void EncodeContent(const ChunkSource& content, Spool& out) {
    Spool packed;
    {
        DeflateStream deflater(packed);
        content.ForEachChunk([&deflater](const uint8_t* data, size_t size) { deflater.Write(data, size); });
        deflater.Finish();
    }
    // A tie is stored: 100 bytes that deflate to 100 gain nothing from inflating.
    bool zlib = packed.Size() < content.Size();
    uint8_t method = static_cast<uint8_t>(zlib ? ContentMethod::Zlib : ContentMethod::Stored);
    out.Write(&method, 1);
    out.Append(zlib ? static_cast<const ChunkSource&>(packed) : content);
}

Bytes EncodeContent(const uint8_t* data, size_t size) {
    Spool out;
    EncodeContent(MemoryChunks(data, size), out);
    return out.ToBytes();
}

PatchResult WriteContent(InputFile& container, uint64_t offset, uint64_t size, uint64_t newSize, OutputFile& out) {
    uint8_t method;
    // The size test comes first, so that `size - 1` below cannot wrap.
    if (size < 1 || !container.ReadAt(offset, &method, 1)) return kPatchCorruptData;
    std::unique_ptr<ByteSource> source;
    if (method == static_cast<uint8_t>(ContentMethod::Stored))
        source.reset(new RangeSource(container, offset + 1, size - 1));
    else if (method == static_cast<uint8_t>(ContentMethod::Zlib))
        source.reset(new InflateSource(container, offset + 1, size - 1));
    else return kPatchCorruptData;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kSequentialChunk, newSize)));
    for (uint64_t left = newSize; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!source->Read(buffer.data(), n)) return kPatchCorruptData;
        IoStatus status = out.Write(buffer.data(), n);
        if (status != IoStatus::Ok) return status == IoStatus::DiskFull ? kPatchDiskFull : kPatchWriteFailed;
        left -= n;
    }
    // Input left over counts as damage too, but `out` already has all `newSize` bytes by then:
    // only kPatchApplied vouches for them.
    return source->Finished() ? kPatchApplied : kPatchCorruptData;
}

}  // namespace patchlib
