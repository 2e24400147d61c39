// The patch journal as the library reads it at the start of every call, then the repair it
// drives over a hostile installation. The input is taken once as a whole record and once as a
// record body with its check sum made right, so that the repair is reached. Whatever the record
// says, a file that does not hold a content the record gives for it must come out untouched.
#include "FoldingCrypto.h"
#include "MemoryInstallation.h"
#include "patchlib/core/Journal.h"
#include "patchlib/core/Settle.h"

#include <zlib.h>

#include <cstdlib>

namespace {

using fuzzing::FoldingCrypto;

// Lays out, for each entry, its target, backup and staged file as one of the states a crash or a
// hostile installation leaves, choosing by the entry's own bytes; entries that find their file in
// the recorded state get digests that match it.
void LayOut(patchlib::Journal& journal, fuzzing::MemoryInstallation& fs) {
    for (size_t i = 0; i < journal.entries.size(); ++i) {
        patchlib::JournalEntry& entry = journal.entries[i];
        const uint8_t choice = static_cast<uint8_t>(entry.before[0] ^ entry.staged[1] ^ i);
        const std::string other = "other content of " + entry.path;
        switch (choice & 3) {
        case 1:
            fs.Put(entry.path, other);
            break;
        case 2:
            fs.Put(entry.path, "new " + entry.path), entry.staged = FoldingCrypto::Of("new " + entry.path);
            break;
        case 3:
            fs.Put(entry.path, "old " + entry.path), entry.before = FoldingCrypto::Of("old " + entry.path);
            break;
        }
        switch (choice >> 2 & 3) {
        case 1:
            fs.Put(patchlib::BackupName(entry.path), other);
            break;
        case 2:
            fs.Put(patchlib::BackupName(entry.path), "old " + entry.path);
            entry.before = FoldingCrypto::Of("old " + entry.path);
            break;
        }
        if (choice & 16) fs.Put(patchlib::StagedName(entry.path), "new " + entry.path);
    }
}

bool Recorded(const patchlib::Journal& journal, const std::string& content) {
    const patchlib::Digest digest = FoldingCrypto::Of(content);
    for (const patchlib::JournalEntry& entry : journal.entries)
        if ((entry.hadTarget && entry.before == digest) || (entry.hasNew && entry.staged == digest)) return true;
    return false;
}

void Repair(patchlib::Journal journal, uint32_t failMask) {
    fuzzing::MemoryInstallation fs(failMask);
    LayOut(journal, fs);
    fs.Put(patchlib::kJournalName, "journal");
    const std::map<std::string, std::string> before = fs.Files();
    FoldingCrypto crypto;
    patchlib::SettleJournal(fs, crypto, journal);
    for (const auto& file : before) {
        const bool engines = file.first.size() > 7 && file.first.compare(file.first.size() - 7, 7, ".elknew") == 0;
        if (engines || file.first == "patch.jnl" || Recorded(journal, file.second)) continue;
        auto now = fs.Files().find(file.first);
        if (now == fs.Files().end() || now->second != file.second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    patchlib::Journal journal;
    if (patchlib::DecodeJournal(data, size, journal)) {
        patchlib::Bytes again = patchlib::EncodeJournal(journal);
        if (again.size() != size) std::abort();
    }
    patchlib::Bytes record(data, data + size);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), record.data(), static_cast<uInt>(record.size())));
    patchlib::PutU32(record, crc);
    if (patchlib::DecodeJournal(record.data(), record.size(), journal)) Repair(journal, journal.toVersion);
    return 0;
}
