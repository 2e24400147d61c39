// x86 relative branch targets as positions in the file: a call or jump into code that did not
// move keeps its bytes when the caller moves, so an executable rebuilt with code inserted
// matches its old version far better.
//
// A decision point is a byte where an instruction might start. One holding E8 or E9 (call, jmp
// rel32) or 0F 80..8F (jcc rel32) with its whole operand inside the file is a branch: when the
// operand's top eight bits are all equal (a target within 16 MiB, as real branches are), it is
// replaced by the target's position modulo 2^25 with bit 24 copied into the top bits. The next
// decision point follows a branch, changed or not, and is the next byte anywhere else. So no
// change ever reaches into another branch, the replaced operand has its top bits equal again,
// and both directions find the same decision points: the mapping is undone exactly, whatever the
// bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace patchlib {

enum class FilterDirection { Encode, Decode };

// The longest instruction the filter changes; a decision point needs this many bytes after it
// (or the end of the file) to be decided.
constexpr size_t kBranchSpan = 6;

struct FilterPoints {
    uint64_t last;  // the last decision point visited, or `from` when none was
    uint64_t next;  // the first decision point at or past `limit`
};

// Filters, in place, the instructions at the decision points in [from, limit) of a file of
// `fileSize` bytes; `data` holds the file's bytes from `dataAt` on, at least up to
// min(limit - 1 + kBranchSpan, fileSize). `from` must be a decision point.
FilterPoints FilterBranches(uint8_t* data, uint64_t dataAt, uint64_t from, uint64_t limit, uint64_t fileSize,
                            FilterDirection direction);

}  // namespace patchlib
