// A window made from WindowParams, with a freshly registered class of its own unless one is given.
// The framework never destroys these windows: each belongs to the thread that made it, and the
// system destroys it when that thread ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/WindowClass.h"
#include "ui/WindowParams.h"

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Returns the window handle as a number, or the system's last-error code when creation failed.
    // A null params builds a visible test window of nearly screen size.
    uintptr_t Create(const WindowParams* params, WindowClass* windowClass);

    HWND GetHandle() const;
    const WindowParams& GetParams() const;
    const char* ClassName() const;

private:
    WindowParams params_;
    HWND handle_ = nullptr;
    std::string className_;
    std::unique_ptr<WindowClass> ownClass_;
};
