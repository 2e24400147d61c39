#include "patchlib/core/Settle.h"

#include "patchlib/core/InstallPath.h"

namespace patchlib {

namespace {

bool Gone(IoStatus status) { return status == IoStatus::Ok || status == IoStatus::NotFound; }

// Puts one file back as it was before the swap began, from any point of its swap.
bool Undo(FileSystem& fs, const JournalEntry& entry) {
    const std::string staged = StagedName(entry.path), backup = BackupName(entry.path);
    if (entry.hadTarget) {
        IoStatus kept = fs.FileExists(backup);
        if (kept == IoStatus::Ok) {
            // The backup exists only once the target has moved: what stands at the target now is
            // the new content, or nothing.
            if (!Gone(fs.Remove(entry.path)) || fs.Rename(backup, entry.path) != IoStatus::Ok) return false;
        } else if (kept != IoStatus::NotFound) {
            return false;
        }
        return !entry.hasNew || Gone(fs.Remove(staged));
    }
    IoStatus waiting = fs.FileExists(staged);
    if (waiting == IoStatus::Ok) return fs.Remove(staged) == IoStatus::Ok;
    // Staged and gone: it has been moved into place, where nothing stood before.
    return waiting == IoStatus::NotFound && Gone(fs.Remove(entry.path));
}

void RemoveCreatedDirectories(FileSystem& fs, const Journal& journal) {
    for (auto it = journal.createdDirectories.rbegin(); it != journal.createdDirectories.rend(); ++it)
        fs.RemoveFolder(*it);
}

// A deleted file's folders go too once empty, so a reverse patch leaves the tree it found.
void RemoveEmptiedParents(FileSystem& fs, const std::string& path) {
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        if (fs.RemoveFolder(path.substr(0, slash)) != IoStatus::Ok) break;
    }
}

}  // namespace

PatchResult SettleJournal(FileSystem& fs, const Journal& journal) {
    switch (journal.phase) {
    case JournalPhase::Staging:
        for (const JournalEntry& entry : journal.entries)
            if (entry.hasNew && !Gone(fs.Remove(StagedName(entry.path)))) return kPatchRecoveryFailed;
        RemoveCreatedDirectories(fs, journal);
        break;
    case JournalPhase::Swapping:
        for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it)
            if (!Undo(fs, *it)) return kPatchRecoveryFailed;
        RemoveCreatedDirectories(fs, journal);
        break;
    case JournalPhase::Committed:
        // A backup of a file still in use (a running program) cannot go yet; it is only a
        // leftover now, and the next patch of that file clears it first.
        for (const JournalEntry& entry : journal.entries) {
            if (entry.hadTarget) fs.Remove(BackupName(entry.path));
            if (!entry.hasNew) RemoveEmptiedParents(fs, entry.path);
        }
        break;
    }
    return Gone(fs.Remove(kJournalName)) ? kPatchApplied : kPatchRecoveryFailed;
}

}  // namespace patchlib
