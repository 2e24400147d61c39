// The status line of the download progress dialog: message 184 filled with the file name and the
// received and total sizes, each scaled to a value and a unit letter. Portable, so its bounds and
// its check of the format text are tested on the host as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr size_t kProgressTextSize = 100;

struct ScaledCount {
    double value;
    char unit;  // 'b', 'k' or 'M'
};

// Up to 1000 bytes as they are; up to 1 000 000 in whole thousands; above that in millions,
// computed in single precision.
ScaledCount ScaleByteCount(uint32_t count);

// Whether `format` takes exactly the five arguments of the status line, in order: one text
// conversion, a floating-point one, a character, a floating-point one, a character. Flags and
// widths or precisions of at most two digits are allowed, "%%" anywhere; nothing that reads an
// argument of another type, a '*' width, positional arguments or "%n"; "%lf" counts as "%f".
bool IsProgressFormat(const char* format);

// Writes the status line into `text` (capacity bytes, at most kProgressTextSize are used).
// Message 184 comes from Language.Txt, so a format that fails IsProgressFormat is never handed to
// the formatter; a fixed format takes its place. A file name too long for the line is cut, with
// "..." marking the cut, so that the sizes stay visible; whatever still does not fit is cut at
// the end.
void FormatProgressText(char* text, size_t capacity, const char* format, const char* fileName, uint32_t received,
                        uint32_t size);

// The width a text takes on the screen, in whatever unit `available` is given in.
using TextWidth = std::function<int(const char* text)>;

// `fileName` with its middle replaced by "..." so that `kept` of its characters remain, the larger
// half at the start; the whole name when kept is at least its length.
std::string ShortenInTheMiddle(const std::string& fileName, size_t kept);

// The status line as FormatProgressText makes it, with the file name shortened in its middle as
// little as needed for the whole line to be at most `available` wide, so that the sizes always
// show. A line that does not fit even with "..." alone for the name keeps just that.
void FitProgressText(char* text, size_t capacity, const char* format, const char* fileName, uint32_t received,
                     uint32_t size, const TextWidth& width, int available);
