#include "platform/TraceFormat.h"

#include "platform/Trace.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

void TraceFormat(const char* format, ...) {
    char text[kTraceFormatCapacity];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return;  // an encoding error leaves nothing worth tracing
    Trace(text);
}

}  // namespace platform
