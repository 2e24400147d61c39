#include "patchlib/core/BranchRemap.h"

namespace patchlib {

namespace {

// The length of the branch at p, or 0 for none.
size_t BranchLength(const uint8_t* p, uint64_t left) {
    if ((p[0] == 0xE8 || p[0] == 0xE9) && left >= 5) return 5;
    if (p[0] == 0x0F && left >= 6 && (p[1] & 0xF0) == 0x80) return 6;
    return 0;
}

}  // namespace

BranchPoints RemapBranches(uint8_t* data, uint64_t dataAt, uint64_t from, uint64_t limit, uint64_t fileSize,
                           const OffsetMap& map) {
    BranchPoints points{from, from};
    uint64_t p = from;
    while (p < limit && p < fileSize) {
        points.last = p;
        uint8_t* at = data + (p - dataAt);
        size_t length = BranchLength(at, fileSize - p);
        if (length == 0) {
            ++p;
            continue;
        }
        uint8_t* operand = at + length - 4;
        uint32_t rel = operand[0] | operand[1] << 8 | operand[2] << 16 | uint32_t(operand[3]) << 24;
        uint64_t end = p + length;
        uint64_t target = end + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rel)));
        if (target < fileSize) {
            uint32_t moved = static_cast<uint32_t>(map.Map(target) - map.Map(end));
            for (int i = 0; i < 4; ++i) operand[i] = static_cast<uint8_t>(moved >> (8 * i));
        }
        p = end;
    }
    points.next = p;
    return points;
}

}  // namespace patchlib
