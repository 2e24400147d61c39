#include "patchlib/core/BranchRemap.h"

#include <algorithm>

namespace patchlib {

namespace {

// The length of the branch at p, or 0 for none.
size_t BranchLength(const uint8_t* p, uint64_t left) {
    if ((p[0] == 0xE8 || p[0] == 0xE9) && left >= 5) return 5;
    if (p[0] == 0x0F && left >= 6 && (p[1] & 0xF0) == 0x80) return 6;
    return 0;
}

// Opcodes whose ModRM operand may be [rip + disp32] and which take no immediate after it: add,
// or, and, sub, xor, cmp (either direction), test, movsxd, mov (either direction), lea.
constexpr bool TakesRipOperand(uint8_t op) {
    switch (op) {
    case 0x01:
    case 0x03:
    case 0x09:
    case 0x0B:
    case 0x21:
    case 0x23:
    case 0x29:
    case 0x2B:
    case 0x31:
    case 0x33:
    case 0x39:
    case 0x3B:
    case 0x63:
    case 0x85:
    case 0x89:
    case 0x8B:
    case 0x8D:
        return true;
    default:
        return false;
    }
}

// The length of the rip-relative form at p, or 0 for none.
size_t RipLength(const uint8_t* p, uint64_t left) {
    // Most bytes fail on the ModRM byte alone ([rip + disp32] in either place), tested first.
    if (left < 6 || ((p[1] & 0xC7) != 0x05 && (p[2] & 0xC7) != 0x05)) return 0;
    size_t rex = (p[0] & 0xF0) == 0x40 ? 1 : 0;
    if (left < rex + 6) return 0;
    uint8_t op = p[rex], modrm = p[rex + 1];
    if (TakesRipOperand(op) ? (modrm & 0xC7) == 0x05 : op == 0xFF && (modrm == 0x15 || modrm == 0x25)) return rex + 6;
    return 0;
}

// What a byte might start, as the first byte of a branch or of a rip-relative form (its REX
// prefix or its opcode), so that the bytes which start nothing are passed over quickly.
constexpr uint8_t kBranchStart = 1, kRipStart = 2;
struct StartKinds {
    uint8_t of[256] = {};
    constexpr StartKinds() {
        for (int b = 0; b < 256; ++b) {
            uint8_t byte = static_cast<uint8_t>(b);
            of[b] =
                static_cast<uint8_t>((byte == 0xE8 || byte == 0xE9 || byte == 0x0F ? kBranchStart : 0) |
                                     ((byte & 0xF0) == 0x40 || TakesRipOperand(byte) || byte == 0xFF ? kRipStart : 0));
        }
    }
};
constexpr StartKinds kStarts;

uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

BranchPoints RemapBranches(uint8_t* data, uint64_t dataAt, uint64_t from, uint64_t limit, uint64_t fileSize,
                           const OffsetMap& map, const RipCode& rip) {
    // The ends grow along the scan; the targets go anywhere.
    OffsetMap::Cursor ends(map);
    OffsetMap::Cursor ripEnds(rip.addresses ? *rip.addresses : map);  // no code section: never used
    BranchPoints points{from, from};
    uint64_t p = from, stop = std::min(limit, fileSize);
    while (p < stop) {
        bool inCode = p >= rip.start && p < rip.end;
        uint8_t wanted = inCode ? kBranchStart | kRipStart : kBranchStart;
        uint64_t segment = inCode ? std::min(stop, rip.end) : p < rip.start ? std::min(stop, rip.start) : stop;
        uint8_t* at = data + (p - dataAt);
        uint64_t skip = 0, most = segment - p;
        if (inCode) {
            // In code, most REX prefixes and opcodes are not followed by a [rip + disp32] ModRM byte.
            while (skip + 2 < most) {
                uint8_t kind = kStarts.of[at[skip]];
                if (kind & kBranchStart) break;
                if ((kind & kRipStart) && ((at[skip + 1] & 0xC7) == 0x05 || (at[skip + 2] & 0xC7) == 0x05)) break;
                ++skip;
            }
        }
        while (skip < most && !(kStarts.of[at[skip]] & wanted)) ++skip;
        if (skip > 0) {
            points.last = p + skip - 1;
            p += skip;
            continue;
        }
        points.last = p;
        size_t length = BranchLength(at, fileSize - p);
        if (length != 0) {
            uint8_t* operand = at + length - 4;
            uint64_t end = p + length;
            uint64_t target = end + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(LoadU32(operand))));
            if (target < fileSize) StoreU32(operand, static_cast<uint32_t>(map.Map(target) - ends.Map(end)));
            p = end;
            continue;
        }
        if (inCode) length = RipLength(at, rip.end - p);
        if (length == 0) {
            ++p;
            continue;
        }
        uint8_t* operand = at + length - 4;
        uint64_t end = rip.address + (p + length - rip.start);
        uint32_t target = static_cast<uint32_t>(end + static_cast<uint64_t>(static_cast<int32_t>(LoadU32(operand))));
        StoreU32(operand, static_cast<uint32_t>(rip.addresses->Map(target) - ripEnds.Map(end)));
        p += length;
    }
    points.next = p;
    return points;
}

}  // namespace patchlib
