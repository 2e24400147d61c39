/*
 * Turns a Journal into a checksummed record and back, and keeps that record on disk. WriteJournal
 * encodes into a draft file and then puts it in the place of the real one; ReadJournal loads the
 * file and has DecodeJournal verify it. EncodeJournal and DecodeJournal must handle the same
 * fields in the same order.
 */
#include "patchlib/core/Journal.h"

#include "patchlib/core/InstallPath.h"

#include <zlib.h>

#include <cstring>

namespace patchlib {

namespace {

constexpr char kJournalMagic[8] = {'E', 'L', 'K', 'J', 'R', 'N', 'L', '2'};
// Bounds the memory ReadJournal allocates for a file whose size it has not chosen.
constexpr uint64_t kMaxJournalSize = 64u << 20;

void PutText(Bytes& out, const std::string& text) {
    PutU16(out, static_cast<uint16_t>(text.size()));
    PutBytes(out, text.data(), text.size());
}

uint32_t Crc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

}  // namespace

Bytes EncodeJournal(const Journal& journal) {
    Bytes out;
    PutBytes(out, kJournalMagic, sizeof kJournalMagic);
    PutU8(out, static_cast<uint8_t>(journal.phase));
    PutText(out, journal.containerName);
    PutU32(out, journal.fromVersion);
    PutU32(out, journal.toVersion);
    PutU32(out, static_cast<uint32_t>(journal.entries.size()));
    for (const JournalEntry& entry : journal.entries) {
        // The flags tell the decoder which digests follow: 1 means only before, 2 only staged, 3
        // both in that order, 0 neither.
        PutU8(out, static_cast<uint8_t>((entry.hadTarget ? 1 : 0) | (entry.hasNew ? 2 : 0)));
        PutText(out, entry.path);
        if (entry.hadTarget) PutBytes(out, entry.before.data(), entry.before.size());
        if (entry.hasNew) PutBytes(out, entry.staged.data(), entry.staged.size());
    }
    PutU32(out, static_cast<uint32_t>(journal.createdDirectories.size()));
    for (const std::string& directory : journal.createdDirectories) PutText(out, directory);
    // The checksum is computed before PutU32 appends it, so it covers everything but itself.
    PutU32(out, Crc(out.data(), out.size()));
    return out;
}

bool DecodeJournal(const uint8_t* data, size_t size, Journal& journal) {
    // At least 12 bytes, the magic and the checksum, must be there before size - 4 is used below.
    if (size < sizeof kJournalMagic + 4 || std::memcmp(data, kJournalMagic, sizeof kJournalMagic) != 0) return false;
    ByteReader crc(data + size - 4, 4);
    if (crc.U32() != Crc(data, size - 4)) return false;
    ByteReader in(data + sizeof kJournalMagic, size - sizeof kJournalMagic - 4);
    // Entries of an earlier record must not mix with this one. From here on a failure leaves the
    // journal partly filled, so its content counts only when the result is true.
    journal = Journal();
    uint8_t phase = in.U8();
    if (phase < 1 || phase > 3) return false;
    journal.phase = static_cast<JournalPhase>(phase);
    journal.containerName = in.Text(in.U16());
    journal.fromVersion = in.U32();
    journal.toVersion = in.U32();
    // The count comes from the file; testing in.Ok() stops the loop once the reader has failed,
    // however large the count is.
    for (uint32_t n = in.U32(); n > 0 && in.Ok(); --n) {
        JournalEntry entry;
        uint8_t flags = in.U8();
        entry.hadTarget = (flags & 1) != 0;
        entry.hasNew = (flags & 2) != 0;
        entry.path = in.Text(in.U16());
        if (entry.hadTarget) in.Copy(entry.before.data(), entry.before.size());
        if (entry.hasNew) in.Copy(entry.staged.data(), entry.staged.size());
        if (flags > 3 || !IsSafeInstallPath(entry.path)) return false;
        journal.entries.push_back(std::move(entry));
    }
    for (uint32_t n = in.U32(); n > 0 && in.Ok(); --n) {
        journal.createdDirectories.push_back(in.Text(in.U16()));
        if (!IsSafeInstallPath(journal.createdDirectories.back())) return false;
    }
    return in.AtEnd();
}

IoStatus WriteJournal(FileSystem& fs, const Journal& journal) {
    Bytes record = EncodeJournal(journal);
    IoStatus status;
    std::unique_ptr<OutputFile> draft = fs.Create(kJournalDraftName, status);
    if (!draft) return status;
    status = draft->Write(record.data(), record.size());
    if (status == IoStatus::Ok) status = draft->Commit();
    // The handle is released before the draft is replaced or removed, as Windows can refuse either
    // on an open file.
    draft.reset();
    // The real name is touched only after Commit succeeded, so an earlier failure leaves the
    // previous journal in place.
    if (status == IoStatus::Ok) status = fs.Replace(kJournalDraftName, kJournalName);
    // The result of Remove is ignored so that the caller gets the error that came first.
    if (status != IoStatus::Ok) fs.Remove(kJournalDraftName);
    return status;
}

JournalState ReadJournal(FileSystem& fs, Journal& journal) {
    IoStatus status;
    std::unique_ptr<InputFile> file = fs.OpenRead(kJournalName, status);
    // Only a missing file means that there is no journal. One that exists but cannot be opened is
    // Damaged, so an interrupted patch is not taken for none.
    if (!file) return status == IoStatus::NotFound ? JournalState::None : JournalState::Damaged;
    if (file->Size() > kMaxJournalSize) return JournalState::Damaged;
    Bytes record(static_cast<size_t>(file->Size()));
    if (!file->ReadAt(0, record.data(), record.size()) || !DecodeJournal(record.data(), record.size(), journal))
        return JournalState::Damaged;
    return JournalState::Present;
}

bool SetJournalAside(FileSystem& fs) { return fs.Replace(kJournalName, kJournalSetAsideName) == IoStatus::Ok; }

}  // namespace patchlib
