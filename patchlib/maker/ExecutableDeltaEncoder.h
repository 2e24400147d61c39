// Making executable deltas (ExecutableDelta.h) on the operator's side.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ExecutableDelta.h"

namespace patchlib {

// Files this large are left to the block-matching delta, which needs no index of the old file.
constexpr size_t kMaxExecutableDeltaOld = size_t(1) << 30;

// True for a Windows program or library for x86 or x86-64, whose branches the delta remaps.
bool IsX86Program(const uint8_t* data, size_t size);

// The smaller of the delta against the old file as it is and the delta against the old file with
// its branches remapped by where a first matching found its pieces. The old file must be at most
// kMaxExecutableDeltaOld bytes.
Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize);

}  // namespace patchlib
