/*
 * Walks x86 code one decision point at a time and rewrites branch operands in place, from relative
 * to absolute when encoding and back when decoding. Both directions share the walk and the
 * eligibility test, and differ only in adding or subtracting the branch's end. The scan counts in
 * file positions and subtracts dataAt only to reach the bytes, so a file can be filtered window by
 * window.
 */
#include "patchlib/core/BranchFilter.h"

namespace patchlib {

namespace {

constexpr uint32_t kTargetMask = (1u << 25) - 1;

bool Eligible(uint32_t operand) {
    uint32_t top = operand >> 24;
    return top == 0 || top == 0xFF;
}

// Bit 24 copied into bits 25..31: the result is Eligible again.
uint32_t SignExtend25(uint32_t value) { return value & (1u << 24) ? value | ~kTargetMask : value; }

uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The length of the branch instruction at p, or 0 for none.
size_t BranchLength(const uint8_t* p, uint64_t left) {
    if ((p[0] == 0xE8 || p[0] == 0xE9) && left >= 5) return 5;
    if (p[0] == 0x0F && left >= 6 && (p[1] & 0xF0) == 0x80) return 6;
    return 0;
}

}  // namespace

FilterPoints FilterBranches(uint8_t* data, uint64_t dataAt, uint64_t from, uint64_t limit, uint64_t fileSize,
                            FilterDirection direction) {
    FilterPoints points{from, from};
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
        uint32_t value = LoadU32(operand);
        if (Eligible(value)) {
            uint32_t end = static_cast<uint32_t>(p + length);  // what the operand is relative to
            // Encoding E8 at 0x1000 with operand 0x200 adds the end 0x1005 and stores 0x1205;
            // decoding subtracts it again. With operand 0xFFFFFFF0 the sum wraps to 0xFF5, and
            // decoding gets 0xFFFFFFF0 back through the mask and the sign extension.
            value = direction == FilterDirection::Encode ? value + end : value - end;
            StoreU32(operand, SignExtend25(value & kTargetMask));
        }
        p += length;
    }
    points.next = p;
    return points;
}

}  // namespace patchlib
