/*
 * Decodes a small delta by loading the whole old file as the inflate dictionary and passing the
 * inflated stream through DeltaWriter to the output.
 */
#include "patchlib/core/SmallDelta.h"

#include "patchlib/core/DeltaWriter.h"
#include "patchlib/core/Zlib.h"

namespace patchlib {

PatchResult ApplySmallDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                            OutputFile& out) {
    uint8_t format;
    // The size test comes first, so an empty range is not read and size - 1 below cannot wrap; the
    // old file's size is capped before memory is allocated for it.
    if (size < 1 || !container.ReadAt(offset, &format, 1) || format != kSmallDeltaFormat ||
        old.Size() > kMaxSmallDeltaOld)
        return kPatchCorruptData;
    Bytes dictionary(static_cast<size_t>(old.Size()));
    if (!dictionary.empty() && !old.ReadAt(0, dictionary.data(), dictionary.size())) return kPatchWrongInstallation;
    InflateSource source(container, offset + 1, size - 1, &dictionary);
    PatchResult result = DeltaWriter(old, out).Pass(source, newSize);
    if (result != kPatchApplied) return result;
    return source.Finished() ? kPatchApplied : kPatchCorruptData;
}

}  // namespace patchlib
