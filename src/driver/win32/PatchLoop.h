// The patch loop: brings the installation up to PatchState.serverVersion one patch at a time,
// failing over to other patch servers when one refuses.
#pragma once

#include <cstdint>

// Returns when the loop ends without an exit: the announced version is reached, or a download
// ended without a complete file. Exits with 233 when no patch server can be used and with 234
// when a patch program takes over.
void runPatchLoop();
