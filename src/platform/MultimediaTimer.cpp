/*
 * Binds three winmm functions at run time, each with its own fallback, so that callers can use the
 * table without testing for null.
 */
#include "platform/MultimediaTimer.h"

#include "platform/SystemLibrary.h"

namespace platform {

namespace {

UINT WINAPI NoPeriod(UINT) { return 0; }

template <typename Call>
Call Resolve(HMODULE module, const char* name, Call fallback) {
    if (!module) {
        return fallback;
    }
    auto call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return call ? call : fallback;
}

MultimediaTimer Load() {
    HMODULE winmm = LoadSystemLibrary("winmm.dll");
    return {Resolve(winmm, "timeGetTime", &GetTickCount), Resolve(winmm, "timeBeginPeriod", &NoPeriod),
            Resolve(winmm, "timeEndPeriod", &NoPeriod)};
}

}  // namespace

const MultimediaTimer& Winmm() {
    // Initialising a local static runs Load once even when several threads arrive together.
    static const MultimediaTimer timer = Load();
    return timer;
}

}  // namespace platform
