/*
 * Creates hidden windows on a thread of their own and keeps them until the object is destroyed.
 * Windows belong to the thread that creates them, so Run creates them, pumps their messages and
 * destroys them. The constructor waits for an event before it returns, so windows_ and threadId_
 * are complete by then and the list stays unchanged until the end.
 */
#include "HeldWindows.h"

#include "WideText.h"

#include <algorithm>

HeldWindows::HeldWindows(const JsonValue& windows) {
    if (windows.Items().empty()) return;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread borrows both the JSON and the event handle; Run uses neither after SetEvent, so
    // both may go once the wait is over.
    thread_ = std::thread([this, &windows, ready] { Run(windows, ready); });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

HeldWindows::~HeldWindows() {
    // With an empty list no thread was started, and there is nothing to stop.
    if (!thread_.joinable()) return;
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

bool HeldWindows::Holds(HWND window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void HeldWindows::Run(const JsonValue& windows, HANDLE ready) {
    threadId_ = GetCurrentThreadId();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const auto& held : windows.Items()) {
        std::wstring className = FromUtf8(held["class"].AsString());
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = className.c_str();
        // Fails when two entries share a class, which does no harm: the window is then created
        // from the first registration.
        RegisterClassW(&windowClass);
        // Not shown: the patcher finds windows by class, and nothing should cover its own windows.
        HWND window = CreateWindowExW(0, className.c_str(), FromUtf8(held["title"].AsString()).c_str(), WS_POPUP, 0, 0,
                                      0, 0, nullptr, nullptr, instance, nullptr);
        if (window) windows_.push_back(window);
    }
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the quit can be posted
    SetEvent(ready);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    for (HWND window : windows_) DestroyWindow(window);
}
