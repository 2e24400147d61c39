// Ends the patch a journal describes: undone when it had not been committed, finished when it
// had. The same steps serve a failing apply and the first call after a crash, so the two cannot
// drift apart. Every step may run again after an interruption.
//
// A target is removed or replaced only when it holds the new content the journal recorded for it,
// and a backup is put back only when it holds the content recorded from before: a record that
// does not match the installation (a file changed since, or a record the engine did not write)
// can make nothing disappear. Such files are left as they are and the journal is set aside.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Crypto.h"
#include "patchlib/core/Journal.h"

namespace patchlib {

struct SettleOutcome {
    // kPatchApplied with the journal removed or set aside; kPatchRecoveryFailed with the journal
    // kept when a file could not be read or put back (the next call tries again).
    PatchResult result = kPatchApplied;
    // Some file did not hold its recorded content and was left alone; the journal is set aside.
    bool setAside = false;
};

// Who vouches for the backups of a committed journal. One found on disk (after a crash, or one
// the engine did not write) is checked file by file. The engine that has just moved the targets
// aside itself, in the same call, knows each backup for the file whose digest it checked before
// staging, and spares a second reading of every old file.
enum class Backups { Checked, MovedJustNow };

SettleOutcome SettleJournal(FileSystem& fs, Crypto& crypto, const Journal& journal, Backups backups = Backups::Checked);

}  // namespace patchlib
