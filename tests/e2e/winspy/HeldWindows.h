// Windows of given classes held open for the whole run, to stand for a program the patcher looks
// for: the game's window ("AppClass") or another copy of the patcher ("DarovIVClass").
#pragma once

#include "Json.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

class HeldWindows {
public:
    // `windows`: [{"class": name, "title": text}]; returns once every window exists.
    explicit HeldWindows(const JsonValue& windows);
    HeldWindows(const HeldWindows&) = delete;
    HeldWindows& operator=(const HeldWindows&) = delete;
    ~HeldWindows();

    bool Holds(HWND window) const;

private:
    void Run(const JsonValue& windows, HANDLE ready);

    std::thread thread_;
    DWORD threadId_ = 0;
    std::vector<HWND> windows_;
};
