// Our binary delta: a new file told as copies from the old one and inserted bytes.
//
//   u8 format (1), u64 old size, u64 new size, then the sizes (u64 each) of three zlib streams
//   that follow in this order:
//   ops      records: varint (length << 2 | kind), and for copies a zigzag varint by which the old
//            cursor moves before the copy (the cursor then advances by the length)
//              kind 0  insert `length` bytes of the literal stream
//              kind 1  copy `length` bytes of the old file
//              kind 2  copy `length` bytes of the old file, each plus (mod 256) a byte of the
//                      diff stream: a region that moved with a few bytes changed, as compiled
//                      code does when addresses shift, costs little more than a plain copy
//   diff     the added bytes of kind 2
//   literal  the inserted bytes of kind 0
// Data whose first byte is another format is another kind of delta (ExecutableDelta.h,
// SmallDelta.h).
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/OffsetMap.h"
#include "patchlib/core/Spool.h"

#include <functional>

namespace patchlib {

constexpr uint8_t kDeltaFormat = 1;
constexpr size_t kDeltaHeaderSize = 1 + 8 * 5;

// Called each time the encoder has gone through about kWindowStep more bytes of the two files:
// the patch maker maps files rather than reading them, and gives their pages back there, so that
// only a window of each stays in its memory whatever their size.
using WindowStep = std::function<void()>;
constexpr uint64_t kWindowStep = 64 << 20;

// With `copies`, also tells where the delta found the new file's pieces in the old one. Memory:
// the files as given, a table of at most 256 MB over the old one, and buffers of a fixed size.
void EncodeDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize, Spool& out,
                 std::vector<MatchedRun>* copies, const WindowStep& windowStep);
Bytes EncodeDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                  std::vector<MatchedRun>* copies = nullptr);

// Writes the new file described by the delta in container[offset, offset + size) to `out`.
// kPatchApplied; kPatchCorruptData when the delta does not describe a file of `newSize` bytes
// made from `old`; kPatchWrongInstallation when `old` cannot be read; kPatchDiskFull or
// kPatchWriteFailed when `out` fails.
PatchResult ApplyDelta(InputFile& container, uint64_t offset, uint64_t size, InputFile& old, uint64_t newSize,
                       OutputFile& out);

}  // namespace patchlib
