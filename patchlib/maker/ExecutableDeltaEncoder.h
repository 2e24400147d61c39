// Making executable deltas (ExecutableDelta.h) on the operator's side.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/OffsetMap.h"

namespace patchlib {

// Files this large are left to the block-matching delta, which needs no index of the old file.
constexpr size_t kMaxExecutableDeltaOld = size_t(1) << 30;

// True for a Windows program or library for x86 or x86-64, whose branches the delta remaps.
bool IsX86Program(const uint8_t* data, size_t size);

// Shorter copies say little about where code went, and would only make the map longer.
constexpr uint64_t kMinMappedRun = 64;

// The delta against the old file with its branches remapped by `map` (none when it is empty),
// best made from the copies of the block-matching delta (Delta.h). The old file must be at most
// kMaxExecutableDeltaOld bytes.
Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            const OffsetMap& map);

}  // namespace patchlib
