// What the patch loop does with a received file, told by the last character of its name.
#pragma once

enum class PatchFileKind {
    Plain,         // "t" or "x": in place once received, only the version is recorded
    Program,       // "e": checked and started; it takes the installation over
    LibraryPatch,  // anything else: applied with PATCHW32.dll
};

// Case does not matter. The plain-file rule is the one by which the download thread fetches
// such files whole.
PatchFileKind KindOfPatchFile(const char* name);
