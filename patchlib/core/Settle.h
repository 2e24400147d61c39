// Ends the patch a journal describes: undone when it had not been committed, finished when it
// had. The same steps serve a failing apply and the first call after a crash, so the two cannot
// drift apart. Every step may run again after an interruption.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Journal.h"

namespace patchlib {

// kPatchApplied with the journal removed; kPatchRecoveryFailed with the journal kept when a file
// could not be put back (the next call tries again).
PatchResult SettleJournal(FileSystem& fs, const Journal& journal);

}  // namespace patchlib
