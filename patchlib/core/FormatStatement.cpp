/*
 * Searches a byte buffer for format statements, jumping between candidates with memchr and parsing
 * each up to its zero byte. The caller's formats are written only when the result is Found.
 */
#include "patchlib/core/FormatStatement.h"

#include <algorithm>
#include <cstring>

namespace patchlib {

StatementSearch FindFormatStatement(const uint8_t* bytes, size_t size, KnownFormats& formats) {
    const size_t startSize = kFormatStatementStart;
    bool found = false;
    KnownFormats first;
    for (size_t at = 0; at + startSize <= size;) {
        // The search length ends where the opening words would no longer fit, which keeps the
        // memcmp below inside the buffer.
        const void* hit = std::memchr(bytes + at, kFormatStatement[0], size - at - startSize + 1);
        if (!hit) break;
        at = static_cast<const uint8_t*>(hit) - bytes;
        if (std::memcmp(bytes + at, kFormatStatement, startSize) != 0) {
            ++at;
            continue;
        }
        // The extra byte is for the ending zero, so at most 128 characters can come before it.
        const size_t room = std::min(size - at, kMaxFormatStatement + 1);
        const void* end = std::memchr(bytes + at, 0, room);
        KnownFormats stated;
        if (!end ||
            !ParseFormatStatement(reinterpret_cast<const char*>(bytes + at),
                                  static_cast<const uint8_t*>(end) - (bytes + at), stated) ||
            (found && !(stated == first)))
            return StatementSearch::Garbled;
        found = true;
        first = stated;
        at += startSize;
    }
    if (!found) return StatementSearch::Absent;
    formats = first;
    return StatementSearch::Found;
}

}  // namespace patchlib
