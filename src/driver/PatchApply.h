// The two ways the driver hands a patch file over: to the patch library, or to the patch program
// it is. Both the patch loop and the step-down use them.
#pragma once

// PATCHW32.dll, entry ordinal 1, with (fileName, 0, 1); a second call when the first did not
// return 0. True when either call returned 0. A library or entry that cannot be found counts as
// two failed calls.
bool ApplyLibraryPatch(const char* fileName);

// Starts the program after the code-signing check. False when it does not verify or cannot be
// started; it is then not run.
bool StartPatchProgram(const char* fileName);
