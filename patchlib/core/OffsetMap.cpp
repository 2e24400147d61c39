#include "patchlib/core/OffsetMap.h"

#include <algorithm>

namespace patchlib {

OffsetMap OffsetMap::OfRuns(std::vector<MatchedRun> runs, uint64_t minLength, uint64_t maxPieces) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const MatchedRun& run) { return run.length < minLength; }),
               runs.end());
    std::sort(runs.begin(), runs.end(), [](const MatchedRun& a, const MatchedRun& b) {
        return a.oldStart != b.oldStart ? a.oldStart < b.oldStart : a.length > b.length;
    });
    std::vector<ShiftPiece> pieces;
    for (const MatchedRun& run : runs) {
        int64_t shift = static_cast<int64_t>(run.newStart - run.oldStart);
        if (!pieces.empty() && (pieces.back().oldStart == run.oldStart || pieces.back().shift == shift)) continue;
        pieces.push_back({run.oldStart, shift});
    }
    if (pieces.size() > maxPieces) pieces.clear();
    return OffsetMap(std::move(pieces));
}

uint64_t OffsetMap::Map(uint64_t offset) const {
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](uint64_t value, const ShiftPiece& piece) { return value < piece.oldStart; });
    return after == pieces_.begin() ? offset : offset + static_cast<uint64_t>(std::prev(after)->shift);
}

Bytes OffsetMap::Encode() const {
    Bytes out;
    PutVarint(out, pieces_.size());
    uint64_t last = 0;
    for (const ShiftPiece& piece : pieces_) {
        PutVarint(out, piece.oldStart - last);
        PutVarint(out, ZigZag(piece.shift));
        last = piece.oldStart;
    }
    return out;
}

bool OffsetMap::Decode(ByteSource& source, uint64_t maxPieces) {
    uint64_t count;
    if (!ReadVarint(source, count) || count > maxPieces) return false;
    pieces_.clear();
    pieces_.reserve(static_cast<size_t>(count));
    uint64_t start = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t gap, shift;
        if (!ReadVarint(source, gap) || !ReadVarint(source, shift) || (i > 0 && gap == 0) || gap > ~start)
            return false;
        start += gap;
        pieces_.push_back({start, UnZigZag(shift)});
    }
    return true;
}

}  // namespace patchlib
