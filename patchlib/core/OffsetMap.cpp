/*
 * Builds, queries and serializes a table of shifts sorted by old offset. Lookups find the first
 * piece starting past an offset and apply the shift of the one before it, so starts must strictly
 * increase. Map searches each time, while Cursor remembers its position and gives the same
 * answers.
 */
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
        // The unsigned difference may wrap, and the cast makes it a negative shift: a run from 100
        // to 40 gives -60.
        int64_t shift = static_cast<int64_t>(run.newStart - run.oldStart);
        if (!pieces.empty() && (pieces.back().oldStart == run.oldStart || pieces.back().shift == shift)) continue;
        pieces.push_back({run.oldStart, shift});
    }
    // Too many pieces give an empty map, which leaves offsets unchanged, rather than a truncated
    // one.
    if (pieces.size() > maxPieces) pieces.clear();
    return OffsetMap(std::move(pieces));
}

namespace {

// The first piece starting past `offset`.
size_t PieceAfter(const std::vector<ShiftPiece>& pieces, uint64_t offset) {
    auto after = std::upper_bound(pieces.begin(), pieces.end(), offset,
                                  [](uint64_t value, const ShiftPiece& piece) { return value < piece.oldStart; });
    return static_cast<size_t>(after - pieces.begin());
}

// Offsets before the first piece stay as they are. A negative shift works through unsigned
// wrapping: 100 with a shift of -60 gives 40.
uint64_t Moved(const std::vector<ShiftPiece>& pieces, size_t after, uint64_t offset) {
    return after == 0 ? offset : offset + static_cast<uint64_t>(pieces[after - 1].shift);
}

}  // namespace

uint64_t OffsetMap::Map(uint64_t offset) const { return Moved(pieces_, PieceAfter(pieces_, offset), offset); }

// The cursor refers to the map's own pieces, so the map must outlive it.
uint64_t OffsetMap::Cursor::Map(uint64_t offset) {
    // A few steps on cover the usual lookup; a jump back or far ahead searches.
    constexpr size_t kWalk = 4;
    if (next_ > 0 && offset < pieces_[next_ - 1].oldStart) {
        next_ = PieceAfter(pieces_, offset);
    } else {
        size_t steps = 0;
        while (next_ < pieces_.size() && pieces_[next_].oldStart <= offset && ++steps <= kWalk) ++next_;
        // Four pieces are walked at most; if a fifth also starts at or before the offset, the
        // binary search takes over.
        if (steps > kWalk) next_ = PieceAfter(pieces_, offset);
    }
    return Moved(pieces_, next_, offset);
}

Bytes OffsetMap::Encode() const {
    Bytes out;
    PutVarint(out, pieces_.size());
    uint64_t last = 0;
    for (const ShiftPiece& piece : pieces_) {
        // Starts 10 and 50 are stored as the gaps 10 and 40.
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
        // Only the first gap may be zero, as later ones would repeat a start. ~start is the
        // largest gap that can be added without overflow.
        if (!ReadVarint(source, gap) || !ReadVarint(source, shift) || (i > 0 && gap == 0) || gap > ~start) return false;
        start += gap;
        pieces_.push_back({start, UnZigZag(shift)});
    }
    return true;
}

}  // namespace patchlib
