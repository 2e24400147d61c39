// What a patch library decodes, stated in its own bytes. A patch is applied by the PATCHW32.dll
// of the installation it starts from, which may be years older than the patch maker; the maker
// cannot run that file, so it finds this statement in the file's bytes and writes only what the
// statement names. It is compiled from the format constants below, and does not build when one
// is raised without it.
//
//   "ELK patch formats: container 1-2; delta 1-4", ended by a zero byte
//
// Each list holds numbers 1 to 31 or ranges of them, separated by ','.
#pragma once

#include "patchlib/core/Delta.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/SmallDelta.h"

#include <cstddef>
#include <cstdint>

namespace patchlib {

constexpr char kFormatStatement[] = "ELK patch formats: container 1-2; delta 1-4";
// The words it starts with, up to the container list. They are taken from the statement itself,
// so that a program holding the statement (the patch maker) holds them nowhere else.
constexpr size_t kFormatStatementStart = 19;
// Longer than any statement this library would write; a longer run of text is not one.
constexpr size_t kMaxFormatStatement = 128;

struct KnownFormats {
    uint32_t containers = 0, deltas = 0;  // bit n: format n

    constexpr bool KnowsContainer(uint32_t format) const { return format < 32 && (containers >> format & 1) != 0; }
    constexpr bool KnowsDelta(uint32_t format) const { return format < 32 && (deltas >> format & 1) != 0; }
    constexpr bool operator==(const KnownFormats& other) const {
        return containers == other.containers && deltas == other.deltas;
    }
};

// A library built before it stated its formats decodes these.
constexpr KnownFormats kUnstatedFormats{1u << kContainerFormat, 1u << kDeltaFormat | 1u << kExecutableDeltaFormat};

namespace statement {

constexpr bool Take(const char* text, size_t size, size_t& at, const char* word, size_t wordSize) {
    for (size_t i = 0; i < wordSize; ++i, ++at)
        if (at >= size || text[at] != word[i]) return false;
    return true;
}

constexpr bool Number(const char* text, size_t size, size_t& at, uint32_t& value) {
    value = 0;
    size_t start = at;
    while (at < size && text[at] >= '0' && text[at] <= '9' && at - start < 2)
        value = value * 10 + uint32_t(text[at++] - '0');
    return at > start && value >= 1 && value <= 31;
}

// "N" or "N-M", separated by ','; false on anything else, an empty list or a range backwards.
constexpr bool List(const char* text, size_t size, size_t& at, uint32_t& mask) {
    mask = 0;
    for (;;) {
        uint32_t low = 0, high = 0;
        if (!Number(text, size, at, low)) return false;
        high = low;
        if (at < size && text[at] == '-' && (++at, !Number(text, size, at, high) || high < low)) return false;
        for (uint32_t n = low; n <= high; ++n) mask |= 1u << n;
        if (at >= size || text[at] != ',') return true;
        ++at;
    }
}

}  // namespace statement

// The statement in `text` (its zero byte excluded); false when it is not exactly one.
constexpr bool ParseFormatStatement(const char* text, size_t size, KnownFormats& formats) {
    size_t at = 0;
    KnownFormats parsed;
    if (!statement::Take(text, size, at, kFormatStatement, kFormatStatementStart) ||
        !statement::Take(text, size, at, "container ", 10) || !statement::List(text, size, at, parsed.containers) ||
        !statement::Take(text, size, at, "; delta ", 8) || !statement::List(text, size, at, parsed.deltas) ||
        at != size)
        return false;
    formats = parsed;
    return true;
}

constexpr KnownFormats StatedFormats() {
    KnownFormats formats;
    ParseFormatStatement(kFormatStatement, sizeof kFormatStatement - 1, formats);
    return formats;
}

static_assert(kFormatStatement[kFormatStatementStart - 1] == ' ' && kFormatStatement[kFormatStatementStart] == 'c',
              "the words before the container list");
static_assert(StatedFormats() == KnownFormats{1u << kContainerFormat | 1u << kCompactContainerFormat,
                                              1u << kDeltaFormat | 1u << kExecutableDeltaFormat |
                                                  1u << kExtendedExecutableDeltaFormat | 1u << kSmallDeltaFormat},
              "the format statement must name exactly the formats this library reads");

enum class StatementSearch { Found, Absent, Garbled };

// Every place of `bytes` where a statement starts must hold the same whole statement, ended by a
// zero byte: a file that says two things, or something cut short, is believed in nothing.
StatementSearch FindFormatStatement(const uint8_t* bytes, size_t size, KnownFormats& formats);

}  // namespace patchlib
