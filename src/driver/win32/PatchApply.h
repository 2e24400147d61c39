// The two ways the driver hands a patch file over: to the patch library, or to the patch program
// it is. Both the patch loop and the step-down use them; each says why it failed, so that the
// trace and the player can be told.
#pragma once

#include <cstdint>

#include "driver/PatchFailure.h"

// PATCHW32.dll, loaded from the program's own folder. With its entry ordinal 2 (when exported):
// (fileName, from, to), applied only when the container joins exactly these versions. Without it,
// the entry ordinal 1 with (fileName, 0, 1). A second call when the first did not return 0.
ApplyOutcome ApplyLibraryPatch(const char* fileName, uint32_t from, uint32_t to);

// Starts the program after the code-signing check; it is not run when it does not verify.
ApplyOutcome StartPatchProgram(const char* fileName);
