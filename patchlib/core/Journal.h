// The journal of a patch in progress: enough to take the installation back to where it was, or
// forward to the patched state, after the process died at any point of the apply.
//
// "Patch.Jnl" in the installation: "ELKJRNL2", u8 phase, u16 + container name, u32 from version,
// u32 to version, u32 entry count, entries (u8 bit 0 had target, bit 1 has new content; u16 + path;
// the 32-byte SHA-256 of the target before the patch when it had one; that of the new content when
// it has one), u32 directory count, directories (u16 + path), u32 CRC-32 of all bytes before it.
// Little-endian. It is rewritten whole at each phase through a draft and a one-step replace, so it
// is always either the old or the new record. The digests bind the record to the files it names:
// a repair touches a file only when it holds the content recorded for it. A record of the first
// layout ("ELKJRNL1", without digests) counts as damaged.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/Crypto.h"
#include "patchlib/core/FileSystem.h"

#include <string>
#include <vector>

namespace patchlib {

constexpr const char* kJournalName = "Patch.Jnl";
constexpr const char* kJournalDraftName = "Patch.Jnl.draft";
// Where a journal that cannot be read, or that does not match the files it names, is put aside
// for a person to look at; a later one replaces it.
constexpr const char* kJournalSetAsideName = "Patch.Jnl.bad";

enum class JournalPhase : uint8_t {
    Staging = 1,    // new files are being written beside their targets; nothing is in place yet
    Swapping = 2,   // targets are moving to their backups and new files into their places
    Committed = 3,  // every file is in place; only the backups remain to be removed
};

struct JournalEntry {
    std::string path;
    bool hadTarget = false;  // the file existed before and is kept as its backup while swapping
    bool hasNew = false;     // a new content is staged for it
    Digest before{};         // the target's content when the patch began (hadTarget)
    Digest staged{};         // the new content (hasNew)
};

struct Journal {
    JournalPhase phase = JournalPhase::Staging;
    std::string containerName;
    uint32_t fromVersion = 0, toVersion = 0;  // the container's signed versions
    std::vector<JournalEntry> entries;
    std::vector<std::string> createdDirectories;  // parents before children
};

Bytes EncodeJournal(const Journal& journal);
// False for a damaged record, or one naming a path the engine would never touch.
bool DecodeJournal(const uint8_t* data, size_t size, Journal& journal);

IoStatus WriteJournal(FileSystem& fs, const Journal& journal);

enum class JournalState { None, Present, Damaged };
JournalState ReadJournal(FileSystem& fs, Journal& journal);

// Moves the journal to kJournalSetAsideName; false when it stays where it is.
bool SetJournalAside(FileSystem& fs);

}  // namespace patchlib
