#include "patchlib/core/PatchEngine.h"

#include "patchlib/core/BackgroundHash.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/InstallPath.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PendingDigests.h"
#include "patchlib/core/Settle.h"

#include <algorithm>
#include <set>

namespace patchlib {

namespace {

constexpr uint64_t kMaxKeyFileSize = 16 * 1024;
// Room kept free beyond the new files themselves, for the journal and the file system's own needs.
constexpr uint64_t kSpaceMargin = 1 << 20;
// Old files read beside the staging at most; any more are read before it.
constexpr size_t kMaxPendingFiles = 64;

PatchResult IoFailure(IoStatus status) { return status == IoStatus::DiskFull ? kPatchDiskFull : kPatchWriteFailed; }

// Passes the bytes of a new file on and hashes what was accepted.
class HashingOutput : public OutputFile {
public:
    HashingOutput(OutputFile& file, Sha256& hash) : file_(file), hash_(hash) {}
    IoStatus Write(const void* data, size_t size) override {
        IoStatus status = file_.Write(data, size);
        if (status == IoStatus::Ok) hash_.Update(data, size), written_ += size;
        return status;
    }
    IoStatus Commit() override { return file_.Commit(); }
    uint64_t Written() const { return written_; }

private:
    OutputFile& file_;
    Sha256& hash_;
    uint64_t written_ = 0;
};

}  // namespace

bool HashFile(InputFile& file, Crypto& crypto, Digest& digest) {
    std::unique_ptr<Sha256> hash = crypto.NewSha256();
    return hash && HashWith(file, *hash, digest);
}

bool HashWith(InputFile& file, Sha256& hash, Digest& digest) {
    const uint64_t size = file.Size();
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kSequentialChunk, size)));
    for (uint64_t at = 0; at < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
        if (!file.ReadAt(at, buffer.data(), n)) return false;
        hash.Update(buffer.data(), n);
        at += n;
    }
    digest = hash.Final();
    return true;
}

PatchResult PatchEngine::Apply(const std::string& containerName) { return Guarded(containerName, nullptr); }

PatchResult PatchEngine::Apply(const std::string& containerName, const ExpectedVersions& expected) {
    return Guarded(containerName, &expected);
}

PatchResult PatchEngine::Guarded(const std::string& containerName, const ExpectedVersions* expected) {
    journalSetAside_ = false;
    try {
        return Run(containerName, expected);
    } catch (const std::exception&) {
        // Out of memory half way: the journal on disk tells what to finish or undo.
        try {
            Journal journal;
            if (ReadJournal(fs_, journal) == JournalState::Present) Settle(journal);
        } catch (const std::exception&) {
        }
        return kPatchInternalError;
    }
}

PatchResult PatchEngine::Run(const std::string& containerName, const ExpectedVersions* expected) {
    if (!IsSafeInstallPath(containerName)) return kPatchBadArguments;
    bool finishedThisOne = false;
    PatchResult result = SettleEarlierPatch(containerName, expected, finishedThisOne);
    if (result != kPatchApplied) return result;

    IoStatus status;
    std::unique_ptr<InputFile> container = fs_.OpenRead(containerName, status);
    if (!container) {
        // A reverse patch deletes itself; if the crash came after its commit, it is applied.
        return status == IoStatus::NotFound && finishedThisOne ? kPatchApplied : kPatchUnreadable;
    }
    PublicKey key;
    if ((result = LoadKey(key)) != kPatchApplied) return result;
    if ((result = CheckContainerSignature(*container, crypto_, key)) != kPatchApplied) return result;
    PatchManifest manifest;
    if ((result = ReadManifest(*container, manifest)) != kPatchApplied) return result;
    if (expected && (manifest.fromVersion != expected->from || manifest.toVersion != expected->to))
        return kPatchWrongVersions;

    std::vector<Step> steps;
    PendingDigests pending;
    Verdict verdict;
    bool alreadyApplied = false;
    if ((result = PlanSteps(manifest, steps, pending, verdict)) != kPatchApplied) return result;
    // The large files' outcome, when they were not what the patch starts from (or were what it
    // makes), comes before any other. While every other file is what the patch starts from, they
    // are judged once staged.
    auto judged = [&](PatchResult otherwise) {
        PatchResult judgement = JudgePending(steps, pending, verdict, alreadyApplied);
        return judgement != kPatchApplied || alreadyApplied ? judgement : otherwise;
    };
    const bool judgeLater = !pending.Empty() && verdict.ready;
    auto refused = [&](PatchResult failure) { return judgeLater ? judged(failure) : failure; };
    if (!judgeLater && ((result = judged(kPatchApplied)) != kPatchApplied || alreadyApplied)) return result;
    if ((result = ClearLeftovers(steps)) != kPatchApplied || (result = CheckSpace(steps)) != kPatchApplied)
        return refused(result);

    Journal journal = MakeJournal(containerName, manifest, steps);
    if ((status = WriteJournal(fs_, journal)) != IoStatus::Ok) return refused(IoFailure(status));
    result = refused(Stage(*container, journal, steps));
    if (result != kPatchApplied || alreadyApplied) return Abandon(journal, result);
    container.reset();  // the patch may replace or delete its own file

    journal.phase = JournalPhase::Swapping;
    if ((status = WriteJournal(fs_, journal)) != IoStatus::Ok) {
        journal.phase = JournalPhase::Staging;
        return Abandon(journal, IoFailure(status));
    }
    if ((result = Swap(journal)) != kPatchApplied) return Abandon(journal, result);
    journal.phase = JournalPhase::Committed;
    if ((status = WriteJournal(fs_, journal)) != IoStatus::Ok) {
        journal.phase = JournalPhase::Swapping;
        return Abandon(journal, IoFailure(status));
    }
    // Committed: a failure to tidy up only leaves the journal for the next call to finish.
    Settle(journal, Backups::MovedJustNow);
    return kPatchApplied;
}

PatchResult PatchEngine::SettleEarlierPatch(const std::string& containerName, const ExpectedVersions* expected,
                                            bool& finishedThisOne) {
    fs_.Remove(kJournalDraftName);
    Journal earlier;
    switch (ReadJournal(fs_, earlier)) {
    case JournalState::None:
        return kPatchApplied;
    case JournalState::Damaged:
        // Never guess which files are old and which new: nothing it names is touched. Every file
        // this patch needs is checked against the patch itself anyway, so the patch may go on.
        if (!SetJournalAside(fs_)) return kPatchRecoveryFailed;
        journalSetAside_ = true;
        return kPatchApplied;
    case JournalState::Present:
        break;
    }
    PatchResult result = Settle(earlier);
    finishedThisOne = result == kPatchApplied && !journalSetAside_ && earlier.phase == JournalPhase::Committed &&
                      earlier.containerName == containerName &&
                      (!expected || (earlier.fromVersion == expected->from && earlier.toVersion == expected->to));
    return result;
}

PatchResult PatchEngine::Settle(const Journal& journal, Backups backups) {
    SettleOutcome outcome = SettleJournal(fs_, crypto_, journal, backups);
    journalSetAside_ = journalSetAside_ || outcome.setAside;
    return outcome.result;
}

PatchResult PatchEngine::LoadKey(PublicKey& key) {
    IoStatus status;
    std::unique_ptr<InputFile> file = fs_.OpenRead(kOperatorKeyFile, status);
    if (!file || file->Size() > kMaxKeyFileSize) return kPatchNoKey;
    std::string text(static_cast<size_t>(file->Size()), '\0');
    if (!file->ReadAt(0, &text[0], text.size()) || !ParseOperatorKey(text, key)) return kPatchNoKey;
    return kPatchApplied;
}

void PatchEngine::Verdict::Judge(const FileEntry& entry, bool present, uint64_t size, const Digest& digest) {
    ready = ready && (entry.AnyBefore() || (entry.op == FileOp::Add ? !present : present && digest == entry.before));
    done = done && (entry.HasNew() ? present && size == entry.afterSize && digest == entry.after : !present);
}

PatchResult PatchEngine::PlanSteps(const PatchManifest& manifest, std::vector<Step>& steps, PendingDigests& pending,
                                   Verdict& verdict) {
    for (const FileEntry& entry : manifest.entries) {
        IoStatus status;
        std::unique_ptr<InputFile> file = fs_.OpenRead(entry.path, status);
        if (!file && status != IoStatus::NotFound) return kPatchWrongInstallation;
        const bool present = file != nullptr;
        // A large file the patch rewrites is read beside the staging of its new content; until
        // then it counts as what the patch starts from. Each waiting file holds a handle.
        if (present && entry.HasBefore() && entry.HasNew() && file->Size() > kSequentialChunk &&
            pending.Count() < kMaxPendingFiles) {
            steps.push_back(Step{&entry, true, entry.before, pending.Add(std::move(file))});
            continue;
        }
        Digest digest{};
        if (file && !HashFile(*file, crypto_, digest)) return kPatchWrongInstallation;
        verdict.Judge(entry, present, present ? file->Size() : 0, digest);
        // Deleting what is not there needs no step.
        if (entry.HasNew() || present) steps.push_back(Step{&entry, present, digest, Step::kNotPending});
    }
    if (!pending.Empty()) pending.Start(crypto_);
    return kPatchApplied;
}

PatchResult PatchEngine::JudgePending(const std::vector<Step>& steps, PendingDigests& pending, Verdict& verdict,
                                      bool& alreadyApplied) {
    for (const Step& step : steps) {
        if (step.pending == Step::kNotPending) continue;
        const PendingDigests::Result& read = pending.Wait()[step.pending];
        if (!read.read) return kPatchWrongInstallation;
        verdict.Judge(*step.entry, true, read.size, read.digest);
    }
    // Applied already (say the launcher died before it recorded the new version): nothing to do.
    alreadyApplied = verdict.done;
    return verdict.done || verdict.ready ? kPatchApplied : kPatchWrongInstallation;
}

PatchResult PatchEngine::ClearLeftovers(const std::vector<Step>& steps) {
    // No journal names them, so they are remains of a patch whose backup of a running program
    // could not be removed; a swap needs the names free.
    for (const Step& step : steps) {
        IoStatus staged = fs_.Remove(StagedName(step.entry->path));
        IoStatus backup = fs_.Remove(BackupName(step.entry->path));
        if (staged == IoStatus::Failed || backup == IoStatus::Failed) return kPatchSwapFailed;
    }
    return kPatchApplied;
}

PatchResult PatchEngine::CheckSpace(const std::vector<Step>& steps) {
    uint64_t free = 0, needed = kSpaceMargin;
    if (!fs_.FreeSpace(free)) return kPatchApplied;
    for (const Step& step : steps)
        if (step.entry->HasNew()) needed += step.entry->afterSize;
    return free >= needed ? kPatchApplied : kPatchDiskFull;
}

Journal PatchEngine::MakeJournal(const std::string& containerName, const PatchManifest& manifest,
                                 const std::vector<Step>& steps) {
    Journal journal;
    journal.containerName = containerName;
    journal.fromVersion = manifest.fromVersion;
    journal.toVersion = manifest.toVersion;
    std::set<std::string> planned;
    for (const Step& step : steps) {
        const std::string& path = step.entry->path;
        journal.entries.push_back(
            JournalEntry{path, step.present, step.entry->HasNew(), step.current, step.entry->after});
        if (!step.entry->HasNew()) continue;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            std::string directory = path.substr(0, slash);
            if (planned.insert(FoldedPath(directory)).second && !fs_.IsFolder(directory))
                journal.createdDirectories.push_back(directory);
        }
    }
    return journal;
}

PatchResult PatchEngine::Stage(InputFile& container, const Journal& journal, const std::vector<Step>& steps) {
    for (const std::string& directory : journal.createdDirectories) {
        IoStatus status = fs_.MakeFolder(directory);
        if (status != IoStatus::Ok) return IoFailure(status);
    }
    for (const Step& step : steps) {
        if (!step.entry->HasNew()) continue;
        PatchResult result = StageOne(container, *step.entry);
        if (result != kPatchApplied) return result;
    }
    return kPatchApplied;
}

PatchResult PatchEngine::StageOne(InputFile& container, const FileEntry& entry) {
    const std::string staged = StagedName(entry.path);
    IoStatus status;
    std::unique_ptr<OutputFile> file = fs_.Create(staged, status);
    std::unique_ptr<Sha256> hash = crypto_.NewSha256();
    if (!file) return IoFailure(status);
    if (!hash) return kPatchInternalError;
    // A small file's digest costs less than starting a thread.
    if (entry.afterSize > kSequentialChunk) hash.reset(new BackgroundHash(std::move(hash)));
    HashingOutput out(*file, *hash);
    PatchResult result;
    if (entry.op == FileOp::Delta) {
        std::unique_ptr<InputFile> old = fs_.OpenRead(entry.path, status);
        if (!old) return kPatchWrongInstallation;
        result = ApplyDelta(container, entry.dataOffset, entry.dataSize, *old, entry.afterSize, out);
    } else {
        result = WriteContent(container, entry.dataOffset, entry.dataSize, entry.afterSize, out);
    }
    if (result != kPatchApplied) return result;
    if ((status = file->Commit()) != IoStatus::Ok) return IoFailure(status);
    // Every byte that reached the file went through the hash, and the commit made them durable.
    return out.Written() == entry.afterSize && hash->Final() == entry.after ? kPatchApplied : kPatchWrongResult;
}

PatchResult PatchEngine::Swap(const Journal& journal) {
    for (const JournalEntry& entry : journal.entries) {
        if (entry.hadTarget && fs_.Rename(entry.path, BackupName(entry.path)) != IoStatus::Ok) return kPatchSwapFailed;
        if (entry.hasNew && fs_.Rename(StagedName(entry.path), entry.path) != IoStatus::Ok) return kPatchSwapFailed;
    }
    return kPatchApplied;
}

PatchResult PatchEngine::Abandon(const Journal& journal, PatchResult failure) {
    return Settle(journal) == kPatchApplied ? failure : kPatchRecoveryFailed;
}

}  // namespace patchlib
