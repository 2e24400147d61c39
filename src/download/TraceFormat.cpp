/*
 * Formats a trace into a stack buffer and passes it on, cutting longer texts at 159 characters.
 */
#include "download/TraceFormat.h"

#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>

void TraceFormat(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::Trace(text);
}
