/*
 * The event starts set, so the first Enter need not wait.
 */
#include "ui/DialogPlace.h"

DialogPlace::DialogPlace() { free_.Set(); }

bool DialogPlace::Enter(uint32_t timeoutMs) { return free_.Wait(timeoutMs) == platform::WaitResult::Signalled; }

void DialogPlace::Leave() { free_.Set(); }
