// The millisecond clock, calendar time and sleeping.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock that wraps at 2^32 (the multimedia timer on Win32).
// Compare values only as unsigned differences.
uint32_t Ticks();
// Calendar time in whole seconds since 1 January 1970 (UTC).
uint32_t CalendarSeconds();
// Sleep(0) yields the processor.
void SleepMs(uint32_t ms);

}  // namespace platform
