// Making executable deltas (ExecutableDelta.h) on the operator's side.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/OffsetMap.h"

#include <vector>

namespace patchlib {

// Files this large are left to the block-matching delta, which needs no index of the old file.
constexpr size_t kMaxExecutableDeltaOld = size_t(1) << 30;

// True for a Windows program or library for x86 or x86-64, whose branches the delta remaps.
bool IsX86Program(const uint8_t* data, size_t size);

// Shorter copies say little about where code went: many are chance matches, and mapped they cost
// more than they save (measured on consecutive releases, 512 beat both 64 and 4096).
constexpr uint64_t kMinMappedRun = 512;

struct ExecutableMaps {
    OffsetMap branches, addresses;
};

// Where the pieces of the old file went, from the copies the block-matching delta found
// (Delta.h): in file offsets for its branches, and, for a 32-bit program with relocations, in
// image-relative addresses for its absolute addresses.
ExecutableMaps MapsOfCopies(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            const std::vector<MatchedRun>& copies);

// The delta against the old file with its addresses and branches remapped by `maps` (none where
// a map is empty). The old file must be at most kMaxExecutableDeltaOld bytes.
Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            const ExecutableMaps& maps);

}  // namespace patchlib
