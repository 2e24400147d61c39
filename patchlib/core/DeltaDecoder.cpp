/*
 * Rebuilds a new file from a delta, after handing data that starts with another format's byte to
 * that format's decoder. The header is checked against the old file, the expected new size and the
 * room in the container before a stream is opened. One loop then reads operations and draws on the
 * diff and literal streams as they ask, so all three must end together.
 */
#include "patchlib/core/Delta.h"

#include "patchlib/core/DeltaWriter.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/SmallDelta.h"
#include "patchlib/core/Zlib.h"

#include <algorithm>

namespace patchlib {

namespace {

class DeltaApplier {
public:
    DeltaApplier(InputFile& container, uint64_t offset, const uint64_t (&sizes)[3], InputFile& old, OutputFile& out)
        : ops_(container, offset, sizes[0]),
          diff_(container, offset + sizes[0], sizes[1]),
          literal_(container, offset + sizes[0] + sizes[1], sizes[2]),
          added_(diff_),
          old_(old),
          writer_(old, out) {}

    // At each turn `written` is at most `newSize` and `cursor` at most the old size, so the
    // subtractions in the checks cannot wrap.
    PatchResult Run(uint64_t newSize) {
        uint64_t cursor = 0, written = 0, tag = 0;
        while (written < newSize) {
            if (!ReadVarint(ops_, tag)) return kPatchCorruptData;
            // Tag 22, for example, is kind 2 with length 5. A zero length is refused, so each
            // operation makes progress.
            uint64_t kind = tag & 3, length = tag >> 2;
            if (kind == 3 || length == 0 || length > newSize - written) return kPatchCorruptData;
            PatchResult result;
            if (kind == 0) {
                result = writer_.Pass(literal_, length);
            } else {
                uint64_t move;
                if (!ReadVarint(ops_, move)) return kPatchCorruptData;
                int64_t step = UnZigZag(move);
                // Adding 1 before negating keeps the lowest int64 from overflowing: step -5 gives
                // 4 + 1 = 5, refused if the cursor is below 5.
                if ((step < 0 && uint64_t(-(step + 1)) + 1 > cursor) ||
                    (step > 0 && uint64_t(step) > old_.Size() - cursor))
                    return kPatchCorruptData;
                cursor += step;
                if (length > old_.Size() - cursor) return kPatchCorruptData;
                result = writer_.CopyOld(cursor, length, kind == 2 ? &added_ : nullptr);
                cursor += length;
            }
            if (result != kPatchApplied) return result;
            written += length;
        }
        return ops_.Finished() && diff_.Finished() && literal_.Finished() ? kPatchApplied : kPatchCorruptData;
    }

private:
    InflateSource ops_, diff_, literal_;
    // Keeps a reference to diff_, so it is declared after it.
    StreamedDiff added_;
    InputFile& old_;
    DeltaWriter writer_;
};

}  // namespace

PatchResult ApplyDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                       OutputFile& out) {
    uint8_t first;
    if (size < 1 || !container.ReadAt(offset, &first, 1)) return kPatchCorruptData;
    if (IsExecutableDeltaFormat(first)) return ApplyExecutableDelta(container, offset, size, old, newSize, out);
    if (first == kSmallDeltaFormat) return ApplySmallDelta(container, offset, size, old, newSize, out);
    uint8_t raw[kDeltaHeaderSize];
    if (size < kDeltaHeaderSize || !container.ReadAt(offset, raw, sizeof raw)) return kPatchCorruptData;
    ByteReader in(raw, sizeof raw);
    uint8_t format = in.U8();
    uint64_t oldSize = in.U64(), declaredNew = in.U64();
    uint64_t sizes[3] = {in.U64(), in.U64(), in.U64()};
    uint64_t room = size - kDeltaHeaderSize;
    // Each size is taken from what the ones before it left, as a sum could wrap: with room 100 and
    // sizes 30 and 50, the third must be exactly 20.
    if (format != kDeltaFormat || oldSize != old.Size() || declaredNew != newSize || sizes[0] > room ||
        sizes[1] > room - sizes[0] || sizes[2] != room - sizes[0] - sizes[1])
        return kPatchCorruptData;
    return DeltaApplier(container, offset + kDeltaHeaderSize, sizes, old, out).Run(newSize);
}

}  // namespace patchlib
