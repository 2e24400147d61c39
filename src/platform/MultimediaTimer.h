// The multimedia timer of winmm, which is not one of the libraries Windows always takes from the
// system folder: it is loaded from there explicitly instead of being imported at start.
#pragma once

#include <windows.h>

namespace platform {

struct MultimediaTimer {
    DWORD(WINAPI* timeGetTime)();
    UINT(WINAPI* timeBeginPeriod)(UINT period);
    UINT(WINAPI* timeEndPeriod)(UINT period);
};

// Loaded on first use, from any thread. Should winmm be missing, the clock is GetTickCount and
// the period calls do nothing.
const MultimediaTimer& Winmm();

}  // namespace platform
