// The patch loop on Win32: PatchLoop carried out with patchLink, the download thread, the dialogs
// and the settings.
#pragma once

// Returns when the loop ends without an exit; otherwise ends the process as PatchLoop::Run says.
void runPatchLoop();
