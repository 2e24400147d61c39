#include "patchlib/core/OffsetMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using patchlib::OffsetMap;

// Offsets that mostly grow by small steps, now and then jump far ahead or back, and fall
// before, on and between the pieces' starts: the cursor tells each where the search does.
TEST(OffsetMapCursor, MapsAsTheSearchWhateverTheOrder) {
    std::vector<patchlib::ShiftPiece> pieces;
    for (uint64_t start = 500; start < 1000000; start += 700 + start % 1300)
        pieces.push_back({start, int64_t(start % 97) - 48});
    const OffsetMap map(pieces);
    std::mt19937 random(3);
    for (const OffsetMap& each : {map, OffsetMap()}) {
        OffsetMap::Cursor cursor(each);
        uint64_t offset = 0;
        for (int i = 0; i < 200000; ++i) {
            unsigned kind = random() % 50;
            if (kind == 0) offset = random() % 1100000;                                 // anywhere
            else if (kind == 1) offset -= std::min<uint64_t>(offset, random() % 5000);  // back
            else if (kind == 2) offset = pieces[random() % pieces.size()].oldStart;     // on a start
            else offset += random() % 40;                                               // on
            ASSERT_EQ(cursor.Map(offset), each.Map(offset)) << "at " << offset << ", lookup " << i;
        }
    }
}

}  // namespace
