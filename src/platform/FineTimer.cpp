#include "platform/FineTimer.h"

#include <cstdlib>

#include "platform/MultimediaTimer.h"
#include "platform/Trace.h"

namespace platform {

namespace {

constexpr UINT kResolutionMs = 1;

void ReleaseFineTimer() {
    Winmm().timeEndPeriod(kResolutionMs);
    Trace("Timer resolution released\r\n");
}

}  // namespace

void HoldFineTimerUntilExit() {
    Winmm().timeBeginPeriod(kResolutionMs);
    Trace("Timer resolution 1 ms\r\n");
    // Registered right after the request, so that no way out between the two can skip it.
    std::atexit(ReleaseFineTimer);
}

}  // namespace platform
