// The old file's x86 relative branches pointed the way they would point in the new file: when a
// program is rebuilt, the code moves, and every call and jump between pieces that moved by
// different amounts changes its operand. Rewritten in the old file with the offset map before
// matching (and the same way when the patch is applied), those operands match the new file's.
// Only the old file is rewritten, so nothing has to be undone.
//
// A decision point is a byte where an instruction might start. One holding E8 or E9 (call, jmp
// rel32) or 0F 80..8F (jcc rel32) with its whole operand inside the file is a branch, and the
// next decision point follows it; anywhere else the next byte is. A branch whose target lies
// inside the file gets the operand map(target) - map(end of the branch), modulo 2^32.
//
// In x86-64 code, the operands of the common rip-relative forms (an optional REX prefix, then
// lea, mov, cmp, arithmetic or an indirect call or jump, whose ModRM byte says [rip + disp32])
// point at data, in other sections: at a decision point of the code section that is not a
// branch, such a form with its whole operand inside the section is remapped the same way, in
// image-relative addresses with the address map, and the next decision point follows it.
#pragma once

#include "patchlib/core/OffsetMap.h"

#include <cstddef>
#include <cstdint>

namespace patchlib {

// The longest remapped form; a decision point needs this many bytes after it (or the end of the file).
constexpr size_t kBranchSpan = 7;

// The x86-64 code section of a program: file offsets [start, end) at image-relative `address`,
// and the map its rip-relative operands are remapped by. None by default.
struct RipCode {
    uint64_t start = 0, end = 0;
    uint32_t address = 0;
    const OffsetMap* addresses = nullptr;
};

struct BranchPoints {
    uint64_t last;  // the last decision point visited, or `from` when none was
    uint64_t next;  // the first decision point at or past `limit`
};

// Rewrites, in place, the branches at the decision points in [from, limit) of an old file of
// `fileSize` bytes; `data` holds the file's bytes from `dataAt` on, at least up to
// min(limit - 1 + kBranchSpan, fileSize). `from` must be a decision point.
BranchPoints RemapBranches(uint8_t* data, uint64_t dataAt, uint64_t from, uint64_t limit, uint64_t fileSize,
                           const OffsetMap& map, const RipCode& rip = RipCode());

}  // namespace patchlib
