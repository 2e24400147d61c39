#include "ui/ProgressText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kFallbackFormat = "%s  %.1f %c / %.1f %c";
constexpr const char* kCutMark = "...";

// Skips flags, then at most two digits of width, then '.' and at most two digits of precision
// when allowed. Returns the position after them, or null when something else stands there.
const char* SkipModifiers(const char* p, bool precisionAllowed) {
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
        ++p;
    }
    for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++digits, ++p) {
        if (digits == 2) {
            return nullptr;
        }
    }
    if (*p == '.') {
        if (!precisionAllowed) {
            return nullptr;
        }
        ++p;
        for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++digits, ++p) {
            if (digits == 2) {
                return nullptr;
            }
        }
    }
    return p;
}

bool IsFloatConversion(char c) { return std::strchr("fFeEgGaA", c) != nullptr; }

int Format(char* text, size_t capacity, const char* format, const char* fileName, ScaledCount received,
           ScaledCount size) {
    // The format has been checked against the five arguments (or is the fixed one).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    return std::snprintf(text, capacity, format, fileName, received.value, received.unit, size.value, size.unit);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}

}  // namespace

ScaledCount ScaleByteCount(uint32_t count) {
    if (count > 1000000) {
        // Stored through a float so that the x87 unit of the 32-bit build rounds the product to
        // single precision instead of keeping its extended intermediate.
        volatile float millions = static_cast<float>(count) * 0.000001f;
        return {static_cast<double>(millions), 'M'};
    }
    if (count > 1000) {
        return {static_cast<double>(count / 1000), 'k'};
    }
    return {static_cast<double>(count), 'b'};
}

bool IsProgressFormat(const char* format) {
    if (!format) {
        return false;
    }
    static const char kExpected[] = {'s', 'f', 'c', 'f', 'c'};
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        if (next == sizeof kExpected) {
            return false;
        }
        const char expected = kExpected[next++];
        p = SkipModifiers(p, expected != 'c');
        if (!p) {
            return false;
        }
        if (expected == 'f' && *p == 'l') {
            ++p;  // "%lf" is the same conversion as "%f"
        }
        const bool matches = expected == 'f' ? IsFloatConversion(*p) : *p == expected;
        if (!matches) {
            return false;
        }
    }
    return next == sizeof kExpected;
}

void FormatProgressText(char* text, size_t capacity, const char* format, const char* fileName, uint32_t received,
                        uint32_t size) {
    if (!text || capacity == 0) {
        return;
    }
    capacity = std::min(capacity, kProgressTextSize);
    if (!IsProgressFormat(format)) {
        format = kFallbackFormat;
    }
    const ScaledCount receivedCount = ScaleByteCount(received);
    const ScaledCount sizeCount = ScaleByteCount(size);
    std::string name = fileName ? fileName : "";

    const int needed = Format(nullptr, 0, format, name.c_str(), receivedCount, sizeCount);
    const size_t room = capacity - 1;
    const size_t markLength = std::strlen(kCutMark);
    if (needed > 0 && static_cast<size_t>(needed) > room && name.size() > markLength) {
        const size_t excess = static_cast<size_t>(needed) - room;
        const size_t keep = name.size() > excess + markLength ? name.size() - excess - markLength : 0;
        name = name.substr(0, keep) + kCutMark;
    }
    if (Format(text, capacity, format, name.c_str(), receivedCount, sizeCount) < 0) {
        text[0] = '\0';
    }
}

std::string ShortenInTheMiddle(const std::string& fileName, size_t kept) {
    if (kept >= fileName.size()) {
        return fileName;
    }
    const size_t head = (kept + 1) / 2;
    return fileName.substr(0, head) + kCutMark + fileName.substr(fileName.size() - (kept - head));
}

void FitProgressText(char* text, size_t capacity, const char* format, const char* fileName, uint32_t received,
                     uint32_t size, const TextWidth& width, int available) {
    const std::string name = fileName ? fileName : "";
    auto fits = [&](size_t kept) {
        FormatProgressText(text, capacity, format, ShortenInTheMiddle(name, kept).c_str(), received, size);
        return width(text) <= available;
    };
    if (!text || capacity == 0 || fits(name.size())) {
        return;
    }
    // The widest shortening that fits: fewer characters kept never make the line wider.
    size_t low = 0;
    size_t high = name.size();  // does not fit
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    fits(low);
}
