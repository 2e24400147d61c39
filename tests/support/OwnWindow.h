// The tests share one Wine desktop with the other tests that run beside them, end-to-end patchers
// among them, whose dialogs carry the same class and caption: a window is ours only when this
// process made it.
#pragma once

#include <windows.h>

namespace testsupport {

// The first top-level window of this process with the class and caption given, or null.
inline HWND FindOwnWindow(const char* className, const char* caption) {
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, className, caption)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) return window;
    }
    return nullptr;
}

}  // namespace testsupport
