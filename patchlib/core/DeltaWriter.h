// The two steps every delta is made of, written through buffers of a fixed size: bytes passed on
// from a stream, and bytes of the old file, each perhaps plus a difference from a stream.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ByteSource.h"
#include "patchlib/core/DiffSource.h"
#include "patchlib/core/FileSystem.h"

#include <algorithm>
#include <vector>

namespace patchlib {

class DeltaWriter {
public:
    DeltaWriter(InputFile& old, OutputFile& out) : old_(old), out_(out) {}

    PatchResult Pass(ByteSource& source, uint64_t length) {
        while (length > 0) {
            size_t n = Room(work_, length);
            if (!source.Read(work_.data(), n)) return kPatchCorruptData;
            PatchResult result = Write(n);
            if (result != kPatchApplied) return result;
            length -= n;
        }
        return kPatchApplied;
    }

    // With `diff`, each byte of the old file plus (mod 256) the next difference of it.
    PatchResult CopyOld(uint64_t at, uint64_t length, DiffSource* diff) {
        while (length > 0) {
            size_t n = Room(work_, length);
            if (!old_.ReadAt(at, work_.data(), n)) return kPatchWrongInstallation;
            if (diff && !diff->AddTo(work_.data(), n)) return kPatchCorruptData;
            PatchResult result = Write(n);
            if (result != kPatchApplied) return result;
            at += n;
            length -= n;
        }
        return kPatchApplied;
    }

private:
    // The buffers grow to the largest piece asked for, so that a small file costs small buffers.
    static size_t Room(std::vector<uint8_t>& buffer, uint64_t length) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(length, kSequentialChunk));
        if (buffer.size() < n) buffer.resize(n);
        return n;
    }

    PatchResult Write(size_t n) {
        IoStatus status = out_.Write(work_.data(), n);
        if (status == IoStatus::Ok) return kPatchApplied;
        return status == IoStatus::DiskFull ? kPatchDiskFull : kPatchWriteFailed;
    }

    InputFile& old_;
    OutputFile& out_;
    std::vector<uint8_t> work_;
};

}  // namespace patchlib
