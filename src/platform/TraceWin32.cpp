/*
 * Passes each trace to the debugger's output as it stands.
 */
#include <windows.h>

namespace platform {

void WriteSystemTrace(const char* text) { OutputDebugStringA(text); }

}  // namespace platform
