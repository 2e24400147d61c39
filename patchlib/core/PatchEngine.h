// Applies one patch container to the installation, all or nothing:
//   1. finish or undo a patch an earlier call left half done (its journal), or set the journal
//      aside when it cannot be read or does not match the files it names;
//   2. check the container's signature against Operator.Key, then its manifest (and, when the
//      caller expects versions, the signed versions it joins);
//   3. check that every file is in the state the patch starts from (a large one on a thread of
//      its own while step 4 runs, whose work is undone when the file was not);
//   4. write every new file beside its target and check its digest;
//   5. move the targets aside, the new files in, and only then drop the old ones.
// Any failure undoes what was done, through the same steps a crash recovery takes.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Crypto.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/Journal.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/PendingDigests.h"
#include "patchlib/core/Settle.h"

#include <string>

namespace patchlib {

// The versions a caller expects a container to join (the library's ordinal 2).
struct ExpectedVersions {
    uint32_t from;
    uint32_t to;
};

class PatchEngine {
public:
    PatchEngine(FileSystem& fs, Crypto& crypto) : fs_(fs), crypto_(crypto) {}

    // Any container the operator signed.
    PatchResult Apply(const std::string& containerName);
    // Only a container whose signed versions are exactly `expected`; kPatchWrongVersions otherwise.
    PatchResult Apply(const std::string& containerName, const ExpectedVersions& expected);

    // A journal was set aside during the last Apply (damaged, or not matching its files).
    bool JournalSetAside() const { return journalSetAside_; }

private:
    struct Step {
        static constexpr size_t kNotPending = ~size_t(0);
        const FileEntry* entry;
        bool present;
        Digest current;  // what the target holds now, when present
        size_t pending;  // its number among the digests still being taken, or kNotPending
    };
    // Whether every file judged so far is what the patch starts from, and whether every one is
    // what it makes.
    struct Verdict {
        bool ready = true, done = true;
        void Judge(const FileEntry& entry, bool present, uint64_t size, const Digest& digest);
    };

    PatchResult Guarded(const std::string& containerName, const ExpectedVersions* expected);
    PatchResult Run(const std::string& containerName, const ExpectedVersions* expected);
    PatchResult SettleEarlierPatch(const std::string& containerName, const ExpectedVersions* expected,
                                   bool& finishedThisOne);
    PatchResult Settle(const Journal& journal, Backups backups = Backups::Checked);
    PatchResult LoadKey(PublicKey& key);
    PatchResult PlanSteps(const PatchManifest& manifest, std::vector<Step>& steps, PendingDigests& pending,
                          Verdict& verdict);
    // Waits for the digests still being taken and judges the whole plan.
    PatchResult JudgePending(const std::vector<Step>& steps, PendingDigests& pending, Verdict& verdict,
                             bool& alreadyApplied);
    PatchResult ClearLeftovers(const std::vector<Step>& steps);
    PatchResult CheckSpace(const std::vector<Step>& steps);
    Journal MakeJournal(const std::string& containerName, const PatchManifest& manifest,
                        const std::vector<Step>& steps);
    PatchResult Stage(InputFile& container, const Journal& journal, const std::vector<Step>& steps);
    PatchResult StageOne(InputFile& container, const FileEntry& entry);
    PatchResult Swap(const Journal& journal);
    PatchResult Abandon(const Journal& journal, PatchResult failure);

    FileSystem& fs_;
    Crypto& crypto_;
    bool journalSetAside_ = false;
};

// SHA-256 of a whole file; false when it cannot be read.
bool HashFile(InputFile& file, Crypto& crypto, Digest& digest);
bool HashWith(InputFile& file, Sha256& hash, Digest& digest);

}  // namespace patchlib
