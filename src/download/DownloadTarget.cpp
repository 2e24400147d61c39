/*
 * Chooses between creating, resuming, rewriting and refusing by asking the view which file each
 * name reaches. The name rules come first, then the disk: a missing file, a protected one, one in
 * the record, and last any other existing file. The disk is only queried here; ForgetGoneFiles
 * changes just the record it is given.
 */
#include "download/DownloadTarget.h"

#include "download/ReplyCodec.h"

namespace download {

namespace {

bool IsAnyOf(const FileIdentity& identity, const std::vector<std::string>& names, const InstallationView& view) {
    for (const std::string& name : names) {
        FileIdentity other;
        if (view.Identify(name, other) && other == identity) return true;
    }
    return false;
}

// The pointer leads into the record's own list, so it holds only until the record changes.
const RecordedDownload* OwnedEntry(const FileIdentity& identity, const DownloadRecord& record,
                                   const InstallationView& view) {
    for (const RecordedDownload& entry : record.Entries()) {
        FileIdentity other;
        if (view.Identify(entry.name, other) && other == identity) return &entry;
    }
    return nullptr;
}

TargetDecision Decided(TargetAction action) {
    TargetDecision decision;
    decision.action = action;
    return decision;
}

}  // namespace

void ForgetGoneFiles(DownloadRecord& record, const InstallationView& view) {
    // Names are copied first because Forget erases from the list being walked.
    std::vector<std::string> gone;
    for (const RecordedDownload& entry : record.Entries()) {
        FileIdentity identity;
        if (!view.Identify(entry.name, identity)) gone.push_back(entry.name);
    }
    for (const std::string& name : gone) record.Forget(name);
}

TargetDecision DecideTarget(const std::string& name, uint32_t size, uint32_t version, const DownloadRecord& record,
                            const ProtectedFiles& protectedFiles, const InstallationView& view) {
    // The action starts as Refuse, so returning `decision` early refuses; for a protected alias
    // the verdict stays Allowed and only the action tells.
    TargetDecision decision;
    decision.verdict = JudgeName(name, protectedFiles.programFiles, protectedFiles.listedFiles);
    if (decision.verdict != NameVerdict::Allowed) return decision;
    FileIdentity identity;
    if (!view.Identify(name, identity)) return Decided(TargetAction::Create);
    // Another spelling of a protected file (an alias the name rules did not catch).
    if (IsAnyOf(identity, protectedFiles.programFiles, view) || IsAnyOf(identity, protectedFiles.listedFiles, view))
        return decision;
    const bool plain = IsFetchedWhole(name);
    if (const RecordedDownload* owned = OwnedEntry(identity, record, view)) {
        // With 5000 bytes of version 12 recorded, the same announcement resumes, while 6000 bytes
        // or version 13 is written from 0. A name for which `plain` is true is rewritten even when
        // the announcement matches.
        const bool sameAnnouncement = owned->size == size && owned->version == version;
        return Decided(!plain && sameAnnouncement ? TargetAction::Resume : TargetAction::Rewrite);
    }
    return Decided(plain ? TargetAction::Rewrite : TargetAction::Refuse);
}

}  // namespace download
