#include "patchlib/core/Delta.h"

#include "patchlib/core/Zlib.h"

#include <algorithm>

namespace patchlib {

namespace {

constexpr size_t kChunk = 1 << 16;

PatchResult WriteFailure(IoStatus status) { return status == IoStatus::DiskFull ? kPatchDiskFull : kPatchWriteFailed; }

// Reads the op stream one record at a time out of an inflated stream.
class OpReader {
public:
    explicit OpReader(ByteSource& source) : source_(source) {}
    bool Varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t byte;
            if (!source_.Read(&byte, 1) || (shift == 63 && byte > 1)) return false;
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return true;
        }
        return false;
    }

private:
    ByteSource& source_;
};

class DeltaApplier {
public:
    DeltaApplier(InputFile& container, uint64_t offset, const uint64_t (&sizes)[3], InputFile& old, OutputFile& out)
        : ops_(container, offset, sizes[0]),
          diff_(container, offset + sizes[0], sizes[1]),
          literal_(container, offset + sizes[0] + sizes[1], sizes[2]),
          old_(old),
          out_(out),
          work_(kChunk),
          extra_(kChunk) {}

    PatchResult Run(uint64_t newSize) {
        OpReader ops(ops_);
        uint64_t cursor = 0, written = 0, tag = 0;
        while (written < newSize) {
            if (!ops.Varint(tag)) return kPatchCorruptData;
            uint64_t kind = tag & 3, length = tag >> 2;
            if (kind == 3 || length == 0 || length > newSize - written) return kPatchCorruptData;
            PatchResult result;
            if (kind == 0) {
                result = Pass(literal_, length);
            } else {
                uint64_t move;
                if (!ops.Varint(move)) return kPatchCorruptData;
                int64_t step = UnZigZag(move);
                if ((step < 0 && uint64_t(-(step + 1)) + 1 > cursor) ||
                    (step > 0 && uint64_t(step) > old_.Size() - cursor))
                    return kPatchCorruptData;
                cursor += step;
                if (length > old_.Size() - cursor) return kPatchCorruptData;
                result = CopyOld(cursor, length, kind == 2);
                cursor += length;
            }
            if (result != kPatchApplied) return result;
            written += length;
        }
        return ops_.Finished() && diff_.Finished() && literal_.Finished() ? kPatchApplied : kPatchCorruptData;
    }

private:
    PatchResult Pass(ByteSource& source, uint64_t length) {
        while (length > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, kChunk));
            if (!source.Read(work_.data(), n)) return kPatchCorruptData;
            IoStatus status = out_.Write(work_.data(), n);
            if (status != IoStatus::Ok) return WriteFailure(status);
            length -= n;
        }
        return kPatchApplied;
    }

    PatchResult CopyOld(uint64_t at, uint64_t length, bool mixed) {
        while (length > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(length, kChunk));
            if (!old_.ReadAt(at, work_.data(), n)) return kPatchWrongInstallation;
            if (mixed) {
                if (!diff_.Read(extra_.data(), n)) return kPatchCorruptData;
                for (size_t i = 0; i < n; ++i) work_[i] = static_cast<uint8_t>(work_[i] + extra_[i]);
            }
            IoStatus status = out_.Write(work_.data(), n);
            if (status != IoStatus::Ok) return WriteFailure(status);
            at += n;
            length -= n;
        }
        return kPatchApplied;
    }

    InflateSource ops_, diff_, literal_;
    InputFile& old_;
    OutputFile& out_;
    std::vector<uint8_t> work_, extra_;
};

}  // namespace

PatchResult ApplyDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                       OutputFile& out) {
    uint8_t raw[kDeltaHeaderSize];
    if (size < kDeltaHeaderSize || !container.ReadAt(offset, raw, sizeof raw)) return kPatchCorruptData;
    ByteReader in(raw, sizeof raw);
    uint8_t format = in.U8();
    uint64_t oldSize = in.U64(), declaredNew = in.U64();
    uint64_t sizes[3] = {in.U64(), in.U64(), in.U64()};
    uint64_t room = size - kDeltaHeaderSize;
    if (format != kDeltaFormat || oldSize != old.Size() || declaredNew != newSize || sizes[0] > room ||
        sizes[1] > room - sizes[0] || sizes[2] != room - sizes[0] - sizes[1])
        return kPatchCorruptData;
    return DeltaApplier(container, offset + kDeltaHeaderSize, sizes, old, out).Run(newSize);
}

}  // namespace patchlib
