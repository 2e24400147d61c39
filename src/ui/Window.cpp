/*
 * Creates one system window. Create settles the class first, registering one of its own when none
 * is passed, because a window can only be made from a registered class; it then completes its own
 * copy of the parameters, which GetParams goes on reporting.
 */
#include "ui/Window.h"

uintptr_t Window::Create(const WindowParams* params, WindowClass* windowClass) {
    if (!windowClass) {
        ownClass_ = std::make_unique<WindowClass>();
        ownClass_->Register(nullptr);
        windowClass = ownClass_.get();
    }
    className_ = windowClass->GetName();
    if (params) {
        params_ = *params;
        if (!params_.className) {
            // The pointer aims into className_, a member, so it stays good for later readers of
            // params_.
            params_.className = className_.c_str();
        }
    } else {
        params_ = WindowParams{};
        params_.className = className_.c_str();
        params_.title = "Test App";
        params_.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        // Leaves 100 pixels free on each side: a 1920 by 1080 screen gives a 1720 by 880 window.
        params_.x = 100;
        params_.y = 100;
        params_.width = GetSystemMetrics(SM_CXSCREEN) - 200;
        params_.height = GetSystemMetrics(SM_CYSCREEN) - 200;
    }
    handle_ = CreateWindowExA(0, params_.className, params_.title, params_.style, params_.x, params_.y, params_.width,
                              params_.height, params_.parent, params_.menu, params_.instance, params_.createParam);
    if (!handle_) {
        return GetLastError();
    }
    return reinterpret_cast<uintptr_t>(handle_);
}

HWND Window::GetHandle() const { return handle_; }

const WindowParams& Window::GetParams() const { return params_; }

const char* Window::ClassName() const { return className_.c_str(); }
