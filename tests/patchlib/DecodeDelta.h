// Applies delta data held in memory to an old file held in memory, for the delta tests.
#pragma once

#include "MemoryOutput.h"
#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"

#include <string>

namespace patchtest {

inline PatchResult DecodeDelta(const patchlib::Bytes& delta, const std::string& from, uint64_t newSize,
                               std::string& out) {
    patchlib::MemoryInputFile container(delta.data(), delta.size());
    patchlib::MemoryInputFile old(reinterpret_cast<const uint8_t*>(from.data()), from.size());
    MemoryOutput sink;
    PatchResult result = patchlib::ApplyDelta(container, 0, delta.size(), old, newSize, sink);
    out = sink.bytes;
    return result;
}

}  // namespace patchtest
