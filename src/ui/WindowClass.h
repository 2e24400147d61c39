// A window class with a name of its own, "Window Class N", N counting every WindowClass made in
// the process, so that a long run of dialogs never registers the same name twice.
#pragma once

#include <windows.h>

#include <string>

class WindowClass {
public:
    WindowClass();
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;

    // Registers a copy of classInfo, or of the default record (DefaultWindowProc, arrow cursor,
    // black background, this class's name) when classInfo is null. A class that cannot be
    // registered ends the program with exit code 1.
    void Register(const WNDCLASSEXA* classInfo);
    const char* GetName() const;

private:
    WNDCLASSEXA classInfo_{};
    std::string name_;
};

LRESULT CALLBACK DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
