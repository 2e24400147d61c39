// The patch loop on Win32: PatchLoop carried out with patchLink, the download thread, the dialogs
// and the settings.
#pragma once

#include "driver/RunEnd.h"

// How the loop ended, as PatchLoop::Run says; the caller carries an exit out.
RunEnd runPatchLoop();
