// The version decision on Win32: DecideAndPatch carried out with the settings, the dialogs and the
// patch loop.
#pragma once

#include <cstdint>

#include "driver/RunEnd.h"

// As DecideAndPatch on PatchState; the caller carries an exit out.
RunEnd decideAndPatch(uint8_t& requestCount, int& rePrompt);
