// Which file names a patch may touch: plain relative paths that stay inside the installation on
// every system the game runs on, and never the names the engine keeps for itself.
#pragma once

#include <string>

namespace patchlib {

// Components separated by '/', each a plain Windows file name: no empty, "." or ".." component,
// no drive, no '\\', ':', wildcard or control character, no trailing dot or space (Windows would
// drop them and open another file), no device name such as "NUL", "CLOCK$", "COM1.txt" or "LPT²"
// (Windows takes the superscript digits as digits there), no '~' before a digit (the short-name
// form, which can reach a listed file under another spelling).
bool IsSafeInstallPath(const std::string& path);

// The launcher's record of the downloads it began, beside the journal; like the journal, no patch
// and no download may name it.
constexpr const char* kDownloadRecordName = "Patch.Own";
constexpr const char* kDownloadRecordDraftName = "Patch.Own.draft";

// Windows compares names without regard to case, so two entries equal in this form are one file.
std::string FoldedPath(const std::string& path);

// Names the engine uses beside a target while it swaps; see PatchEngine.
std::string StagedName(const std::string& path);  // the new content, written beside the target
std::string BackupName(const std::string& path);  // the old content, kept until the patch is committed

}  // namespace patchlib
