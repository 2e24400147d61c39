// The debug trace channel (OutputDebugStringA on Win32, nothing on POSIX unless ELK_TRACE is set).
#pragma once

namespace platform {

// A sink installed with SetTraceSink receives every trace instead, so tests can read them.
using TraceSink = void (*)(const char* text);
void Trace(const char* text);
void SetTraceSink(TraceSink sink);

}  // namespace platform
