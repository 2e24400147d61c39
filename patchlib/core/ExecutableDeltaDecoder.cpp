/*
 * Rebuilds a new executable from an old one and a section of a patch container.
 * ApplyExecutableDelta checks the header, lays out the streams, decodes two offset maps and hands
 * the remaining streams to RunApplier, which alternates corrected copies of old bytes with
 * inserted ones. Output is produced while the streams are still being decoded, so a failure can
 * leave a partly written file behind.
 */
#include "patchlib/core/ExecutableDelta.h"

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/DeltaWriter.h"
#include "patchlib/core/DiffModel.h"
#include "patchlib/core/OffsetMap.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/RemappedOldFile.h"
#include "patchlib/core/ZeroRunSource.h"
#include "patchlib/core/Zlib.h"

#include <memory>

namespace patchlib {

namespace {

struct StreamRange {
    uint8_t method;
    uint64_t offset, size;
};

// Each member is built from the one declared above it, so the order tokens_, zeros_, diff_ must
// stay.
class ZeroRunDiff : public DiffSource {
public:
    ZeroRunDiff(InputFile& container, uint64_t offset, uint64_t size)
        : tokens_(container, offset, size), zeros_(tokens_), diff_(zeros_) {}
    bool AddTo(uint8_t* bytes, size_t size) override { return diff_.AddTo(bytes, size); }
    bool Finished() override { return diff_.Finished(); }

private:
    InflateSource tokens_;
    ZeroRunSource zeros_;
    StreamedDiff diff_;
};

std::unique_ptr<DiffSource> DiffOf(InputFile& container, const StreamRange& stream) {
    if (stream.method == kModelledDiff) return std::make_unique<ModelledDiff>(container, stream.offset, stream.size);
    return std::make_unique<ZeroRunDiff>(container, stream.offset, stream.size);
}

class RunApplier {
public:
    RunApplier(InputFile& container, const StreamRange* streams, InputFile& old, OutputFile& out)
        : control_(container, streams[0].offset, streams[0].size),
          diff_(DiffOf(container, streams[1])),
          extra_(container, streams[2].offset, streams[2].size),
          oldSize_(old.Size()),
          writer_(old, out) {}

    PatchResult Run(uint64_t newSize) {
        uint64_t cursor = 0, written = 0;
        while (written < newSize) {
            uint64_t run, insert, move;
            if (!ReadVarint(control_, run) || !ReadVarint(control_, insert) || !ReadVarint(control_, move))
                return kPatchCorruptData;
            // Each bound is taken from what remains, so a huge value cannot wrap a sum. With
            // newSize 100 and 70 bytes written, a run of 20 leaves room for an insert of at most
            // 10.
            if (run > newSize - written || insert > newSize - written - run || run > oldSize_ - cursor)
                return kPatchCorruptData;
            PatchResult result = writer_.CopyOld(cursor, run, diff_.get());
            if (result == kPatchApplied) result = writer_.Pass(extra_, insert);
            if (result != kPatchApplied) return result;
            written += run + insert;
            cursor += run;
            int64_t step = UnZigZag(move);
            // The cursor must stay within 0..oldSize_, since the run check subtracts it from
            // oldSize_. Adding one before negating keeps the smallest int64_t from overflowing: a
            // step of -3 becomes 2 + 1 = 3 and is refused when the cursor is below 3.
            if (step < 0 ? uint64_t(-(step + 1)) + 1 > cursor : uint64_t(step) > oldSize_ - cursor)
                return kPatchCorruptData;
            cursor += step;
        }
        // Data left over in a stream counts as corruption, even when the output has its full size.
        return control_.Finished() && diff_->Finished() && extra_.Finished() ? kPatchApplied : kPatchCorruptData;
    }

private:
    InflateSource control_;
    std::unique_ptr<DiffSource> diff_;
    InflateSource extra_;
    uint64_t oldSize_;
    DeltaWriter writer_;
};

}  // namespace

PatchResult ApplyExecutableDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                                 OutputFile& out) {
    uint8_t raw[kExecutableDeltaHeaderSize];
    if (size < kExecutableDeltaHeaderSize || !container.ReadAt(offset, raw, sizeof raw)) return kPatchCorruptData;
    ByteReader in(raw, sizeof raw);
    uint8_t format = in.U8();
    uint64_t oldSize = in.U64(), declaredNew = in.U64();
    if (!IsExecutableDeltaFormat(format) || oldSize != old.Size() || declaredNew != newSize) return kPatchCorruptData;
    StreamRange streams[kExecutableDeltaStreams];
    uint64_t at = offset + kExecutableDeltaHeaderSize, room = size - kExecutableDeltaHeaderSize;
    for (StreamRange& stream : streams) {
        stream.method = in.U8();
        stream.size = in.U64();
        // Only the diff stream of the extended format may be modelled; everywhere else the method
        // must be Zlib.
        bool modelled = format == kExtendedExecutableDeltaFormat && &stream == &streams[kDiffStream] &&
                        stream.method == kModelledDiff;
        bool known = modelled || stream.method == static_cast<uint8_t>(ContentMethod::Zlib);
        if (!known || stream.size > room) return kPatchCorruptData;
        stream.offset = at;
        at += stream.size;
        room -= stream.size;
    }
    // The streams lie back to back and must fill the section exactly: with 100 bytes after the
    // header, sizes adding up to 99 are refused.
    if (room != 0) return kPatchCorruptData;

    OffsetMap maps[2];
    for (int i = 0; i < 2; ++i) {
        InflateSource source(container, streams[i].offset, streams[i].size);
        if (!maps[i].Decode(source, kMaxOffsetMapPieces) || !source.Finished()) return kPatchCorruptData;
    }
    // Two empty maps move nothing, so the old file is read directly and needs no scan.
    if (maps[0].Empty() && maps[1].Empty()) return RunApplier(container, streams + 2, old, out).Run(newSize);
    RemappedOldFile remapped(old, maps[0], maps[1], format == kExtendedExecutableDeltaFormat);
    if (!remapped.Scan()) return kPatchWrongInstallation;
    return RunApplier(container, streams + 2, remapped, out).Run(newSize);
}

}  // namespace patchlib
