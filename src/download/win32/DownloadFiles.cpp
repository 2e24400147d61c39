/*
 * Carries out the download's work on the installation folder: it identifies files, gathers the
 * protected names, keeps the record of begun downloads and opens the file that receives the bytes.
 * Nothing is cached between calls. ForgetDownload and DeleteDownloadedFile each load the record
 * from disk, change that copy and write it back. OpenDownloadTarget leaves the record alone and
 * turns an action already decided by its caller into a C stream with a known starting length.
 */
#include "download/win32/DownloadFiles.h"

#include "launch/InstallationList.h"
#include "patchlib/core/InstallPath.h"
#include "platform/Trace.h"
#include "platform/win32/Handles.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Keeps what follows the last separator, or the whole text when there is none. A failed call gives
// length 0 and so an empty name.
std::string ModuleName() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, length);
    std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string ReadWhole(const char* name) {
    File file(std::fopen(name, "rb"));
    std::string text;
    if (!file) return text;
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, count);
    return text;
}

}  // namespace

bool LocalInstallation::Identify(const std::string& name, download::FileIdentity& identity) const {
    // No access asked: the identity of a file that is open elsewhere, even exclusively, is still told.
    platform::KernelHandle file(CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, which would otherwise push it out of 32 bits:
    // high 1 and low 2 give 0x100000002.
    identity.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

download::ProtectedFiles LoadProtectedFiles() {
    download::ProtectedFiles files;
    // Filled in before the list is opened, so a missing Security.Chk still leaves the program's
    // own names protected.
    files.programFiles = download::ProgramFileNames(ModuleName());
    File list(std::fopen("Security.Chk", "rb"));
    if (!list) return files;
    InstallationList records(list.get());
    while (records.ReadRecord() == InstallationList::Next::Record) files.listedFiles.emplace_back(records.Name());
    return files;
}

download::DownloadRecord LoadDownloadRecord() {
    return download::DownloadRecord::Parse(ReadWhole(patchlib::kDownloadRecordName));
}

bool SaveDownloadRecord(const download::DownloadRecord& record) {
    const std::string text = record.Format();
    // With nothing left to own the record goes, so that a download given back leaves the
    // installation as it found it.
    if (text.empty()) return DeleteFileA(patchlib::kDownloadRecordName) || GetLastError() == ERROR_FILE_NOT_FOUND;
    {
        File draft(std::fopen(patchlib::kDownloadRecordDraftName, "wb"));
        if (!draft || std::fwrite(text.data(), 1, text.size(), draft.get()) != text.size()) return false;
        // Buffered bytes may reach the disk only at the close, so its result counts as part of the
        // write. release() keeps the deleter from closing the file a second time.
        if (std::fclose(draft.release()) != 0) return false;
    }
    // The block above has closed the draft by now. A failure up to here leaves the old record
    // untouched.
    return MoveFileExA(patchlib::kDownloadRecordDraftName, patchlib::kDownloadRecordName,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::FILE* OpenDownloadTarget(download::TargetAction action, const char* name, uint32_t size, uint32_t& length) {
    using download::TargetAction;
    // The system itself checks the expected state at the opening: Create fails if the file has
    // appeared since the decision, the other two fail if it has vanished.
    const DWORD disposition = action == TargetAction::Create    ? CREATE_NEW
                              : action == TargetAction::Rewrite ? TRUNCATE_EXISTING
                                                                : OPEN_EXISTING;
    platform::KernelHandle handle(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return nullptr;
    LARGE_INTEGER end{};
    if (!GetFileSizeEx(handle.Get(), &end)) return nullptr;
    // With size 1000, a file of 1200 bytes is emptied and length becomes 0, while one of exactly
    // 1000 is kept and length is 1000.
    if (end.QuadPart > static_cast<LONGLONG>(size)) {
        platform::Trace("Local file longer than announced, fetched anew\r\n");
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(handle.Get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle.Get())) return nullptr;
        end.QuadPart = 0;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (descriptor == -1) return nullptr;
    handle.Release();  // the descriptor closes it from now on
    std::FILE* file = _fdopen(descriptor, "ab");
    if (file == nullptr) {
        // The descriptor owns the handle already, so this closes both.
        _close(descriptor);
        return nullptr;
    }
    // Fits in 32 bits, as the length is at most size after the check above.
    length = static_cast<uint32_t>(end.QuadPart);
    return file;
}

void ForgetDownload(const char* name) {
    download::DownloadRecord record = LoadDownloadRecord();
    if (record.Forget(name)) SaveDownloadRecord(record);
}

void DeleteDownloadedFile(const char* name) {
    download::DownloadRecord record = LoadDownloadRecord();
    // Forget changes only the loaded copy: a return before the save leaves the name in the record
    // on disk.
    if (!record.Forget(name)) {
        platform::Trace("Not deleted: not a file of this patcher\r\n");
        return;
    }
    // A file that stays (read-only, in use) stays ours, so that the next download may write it.
    if (!DeleteFileA(name) && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) {
        platform::Trace("Downloaded file not deleted\r\n");
        return;
    }
    // Also reached when the file was already gone, so its entry does not outlive it.
    SaveDownloadRecord(record);
}
