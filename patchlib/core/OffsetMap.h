// Where the bytes of the old file went in the new one, piece by piece: from each piece's start
// on, an offset moved by the piece's shift. Made from the runs of a first matching; it tells the
// old file's branches where their targets and they themselves now are (RemappedOldFile.h).
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ByteSource.h"

#include <vector>

namespace patchlib {

// A run of the new file that follows the old file from `oldStart` on.
struct MatchedRun {
    uint64_t oldStart, newStart, length;
};

struct ShiftPiece {
    uint64_t oldStart;
    int64_t shift;
};

class OffsetMap {
public:
    OffsetMap() = default;
    // Pieces in increasing order of start.
    explicit OffsetMap(std::vector<ShiftPiece> pieces) : pieces_(std::move(pieces)) {}

    // Each old offset moved as the longest run starting there moved it, until the next run's
    // start; runs shorter than `minLength` say little and are left out. No map when it would
    // have more than `maxPieces` pieces.
    static OffsetMap OfRuns(std::vector<MatchedRun> runs, uint64_t minLength, uint64_t maxPieces);

    bool Empty() const { return pieces_.empty(); }
    // Where `offset` went: moved by the shift of the last piece starting at or before it.
    uint64_t Map(uint64_t offset) const;

    // Map for offsets that mostly grow (the ends of the branches of a scan): a lookup at or
    // shortly after the last one walks on from its piece instead of searching.
    class Cursor {
    public:
        explicit Cursor(const OffsetMap& map) : pieces_(map.pieces_) {}
        uint64_t Map(uint64_t offset);

    private:
        const std::vector<ShiftPiece>& pieces_;
        size_t next_ = 0;  // the first piece starting past the last offset looked up
    };

    // A varint count, then for each piece a varint gap from the last start and a zigzag shift.
    Bytes Encode() const;
    // False when the stream does not hold a map of at most `maxPieces` pieces in order.
    bool Decode(ByteSource& source, uint64_t maxPieces);

private:
    std::vector<ShiftPiece> pieces_;
};

}  // namespace patchlib
