// The new file as runs that follow the old one loosely and inserted bytes between them: where a
// match found through a suffix array of the old file beats what simply going on along the last
// run would give by a margin, the last run is extended as far as it keeps more matches than
// mismatches, the new match is extended backwards the same way, and the bytes between them are
// inserted. A changed address inside moved code then costs a few nonzero difference bytes
// instead of a new copy.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/OffsetMap.h"

#include <vector>

namespace patchlib {

struct RunStreams {
    Bytes control, diff, extra;  // as ExecutableDelta.h describes them
    std::vector<MatchedRun> runs;
};

// The old file must be shorter than 2 GiB.
RunStreams MatchRuns(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize);

}  // namespace patchlib
