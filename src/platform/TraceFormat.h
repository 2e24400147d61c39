// The one way to write a debug trace that carries values, in the program and the patch library
// alike: printf-style, with the format checked against the arguments at compile time.
#pragma once

#include <cstddef>

namespace platform {

// Room for the longest formatted trace; the patch library's carry a file name, which the launcher
// keeps under 500 characters. A longer text is cut at the limit, never written past it.
constexpr std::size_t kTraceFormatCapacity = 1024;

// Formats into a buffer of kTraceFormatCapacity bytes and writes the result with Trace.
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
