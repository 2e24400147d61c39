// Which file names a patch may touch: plain relative paths that stay inside the installation on
// every system the game runs on, and never the names the engine keeps for itself.
#pragma once

#include <string>

namespace patchlib {

// Components separated by '/', each a plain Windows file name: no empty, "." or ".." component,
// no drive, no '\\', ':', wildcard or control character, no trailing dot or space (Windows would
// drop them and open another file), no device name such as "NUL" or "COM1.txt".
bool IsSafeInstallPath(const std::string& path);

// Windows compares names without regard to case, so two entries equal in this form are one file.
std::string FoldedPath(const std::string& path);

// Names the engine uses beside a target while it swaps; see PatchEngine.
std::string StagedName(const std::string& path);  // the new content, written beside the target
std::string BackupName(const std::string& path);  // the old content, kept until the patch is committed

}  // namespace patchlib
