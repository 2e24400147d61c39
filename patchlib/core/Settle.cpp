#include "patchlib/core/Settle.h"

#include "patchlib/core/InstallPath.h"
#include "patchlib/core/PatchEngine.h"

namespace patchlib {

namespace {

bool Gone(IoStatus status) { return status == IoStatus::Ok || status == IoStatus::NotFound; }

enum class Content { Absent, Recorded, Other, Unreadable };

class Settler {
public:
    Settler(FileSystem& fs, Crypto& crypto) : fs_(fs), crypto_(crypto) {}

    bool Undo(const JournalEntry& entry);
    void Finish(const JournalEntry& entry, Backups backups);
    void RemoveCreatedDirectories(const Journal& journal);
    bool Differed() const { return differed_; }

private:
    Content Holds(const std::string& path, const Digest& recorded);
    // For a file that had no new content: anything standing there now is not the engine's.
    Content Occupied(const std::string& path);
    // Removes `path` when it holds `recorded` or nothing; true unless it could not be told or removed.
    bool RemoveIfRecorded(const std::string& path, const Digest& recorded);
    void RemoveEmptiedParents(const std::string& path);

    FileSystem& fs_;
    Crypto& crypto_;
    bool differed_ = false;
};

Content Settler::Holds(const std::string& path, const Digest& recorded) {
    IoStatus status;
    std::unique_ptr<InputFile> file = fs_.OpenRead(path, status);
    if (!file) return status == IoStatus::NotFound ? Content::Absent : Content::Unreadable;
    Digest digest{};
    if (!HashFile(*file, crypto_, digest)) return Content::Unreadable;
    if (digest == recorded) return Content::Recorded;
    differed_ = true;
    return Content::Other;
}

Content Settler::Occupied(const std::string& path) {
    switch (fs_.FileExists(path)) {
    case IoStatus::NotFound:
        return Content::Absent;
    case IoStatus::Ok:
        differed_ = true;
        return Content::Other;
    default:
        return Content::Unreadable;
    }
}

bool Settler::RemoveIfRecorded(const std::string& path, const Digest& recorded) {
    switch (Holds(path, recorded)) {
    case Content::Absent:
    case Content::Other:
        return true;
    case Content::Recorded:
        return Gone(fs_.Remove(path));
    case Content::Unreadable:
        return false;
    }
    return false;
}

// Puts one file back as it was before the swap began, from any point of its swap. Staged files
// carry the engine's own suffix, which no patch path may have, so they go whatever they hold (a
// crash may have cut one short).
bool Settler::Undo(const JournalEntry& entry) {
    const std::string staged = StagedName(entry.path), backup = BackupName(entry.path);
    if (entry.hadTarget) {
        switch (Holds(backup, entry.before)) {
        case Content::Absent:
            break;  // the target has not moved yet
        case Content::Other:
            break;  // not the old content: nothing to put back
        case Content::Unreadable:
            return false;
        case Content::Recorded: {
            // The backup exists only once the target has moved: what stands at the target now is
            // the new content, or nothing, unless someone changed it since.
            const Content target = entry.hasNew ? Holds(entry.path, entry.staged) : Occupied(entry.path);
            if (target == Content::Unreadable) return false;
            if (target == Content::Other) break;
            if (!Gone(fs_.Remove(entry.path)) || fs_.Rename(backup, entry.path) != IoStatus::Ok) return false;
            break;
        }
        }
        return !entry.hasNew || Gone(fs_.Remove(staged));
    }
    IoStatus waiting = fs_.FileExists(staged);
    if (waiting == IoStatus::Ok) return fs_.Remove(staged) == IoStatus::Ok;
    // Staged and gone: it has been moved into place, where nothing stood before.
    return waiting == IoStatus::NotFound && RemoveIfRecorded(entry.path, entry.staged);
}

// A backup of a file still in use (a running program) cannot go yet; it is only a leftover now,
// and the next patch of that file clears it first.
void Settler::Finish(const JournalEntry& entry, Backups backups) {
    if (entry.hadTarget &&
        (backups == Backups::MovedJustNow || Holds(BackupName(entry.path), entry.before) == Content::Recorded))
        fs_.Remove(BackupName(entry.path));
    if (!entry.hasNew) RemoveEmptiedParents(entry.path);
}

void Settler::RemoveCreatedDirectories(const Journal& journal) {
    for (auto it = journal.createdDirectories.rbegin(); it != journal.createdDirectories.rend(); ++it)
        fs_.RemoveFolder(*it);
}

// A deleted file's folders go too once empty, so a reverse patch leaves the tree it found.
void Settler::RemoveEmptiedParents(const std::string& path) {
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        if (fs_.RemoveFolder(path.substr(0, slash)) != IoStatus::Ok) break;
    }
}

}  // namespace

SettleOutcome SettleJournal(FileSystem& fs, Crypto& crypto, const Journal& journal, Backups backups) {
    Settler settler(fs, crypto);
    SettleOutcome outcome;
    switch (journal.phase) {
    case JournalPhase::Staging:
        for (const JournalEntry& entry : journal.entries) {
            if (entry.hasNew && !Gone(fs.Remove(StagedName(entry.path)))) return SettleOutcome{kPatchRecoveryFailed};
        }
        settler.RemoveCreatedDirectories(journal);
        break;
    case JournalPhase::Swapping:
        for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it)
            if (!settler.Undo(*it)) return SettleOutcome{kPatchRecoveryFailed};
        settler.RemoveCreatedDirectories(journal);
        break;
    case JournalPhase::Committed:
        for (const JournalEntry& entry : journal.entries) settler.Finish(entry, backups);
        break;
    }
    outcome.setAside = settler.Differed();
    const bool ended = outcome.setAside ? SetJournalAside(fs) : Gone(fs.Remove(kJournalName));
    outcome.result = ended ? kPatchApplied : kPatchRecoveryFailed;
    return outcome;
}

}  // namespace patchlib
