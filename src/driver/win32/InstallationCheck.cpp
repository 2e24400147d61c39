#include "driver/win32/InstallationCheck.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "launch/InstallationList.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "texts/MessageTemplate.h"
#include "state/ProcessExit.h"
#include "platform/Trace.h"
#include "platform/win32/Handles.h"
#include "ui/Application.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void ShowWarning(const char* text) {
    MessageBoxA(application->GetMainWindow(), text, "Warning", MB_OK | MB_ICONEXCLAMATION);
}

// Message 187 is used with one text (a file that cannot be opened) and with four values (a size
// that differs). The text comes from Language.Txt, so it is fitted to the arguments actually
// passed: a conversion without an argument is shown as it stands instead of reading past them.
void WarnCannotOpen(const char* name) {
    char text[1025];  // wsprintfA writes at most 1024 characters and the terminator
    wsprintfA(text, FitToArguments(messageTable.Copy(kFileWarning).c_str(), "s").c_str(), name);
    ShowWarning(text);
}

void WarnSizeDiffers(const char* name, DWORD size, const char* sizeLine) {
    char text[1025];
    wsprintfA(text, FitToArguments(messageTable.Copy(kFileWarning).c_str(), "ssns").c_str(), name, name, size,
              sizeLine);
    ShowWarning(text);
}

// The low 32 bits of the size of `name`, opened the way the patcher will later need it: for
// writing, shared with nobody. False when that is not possible (missing, read-only, in use).
bool ListedFileSize(const char* name, DWORD& size) {
    platform::KernelHandle file(
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info)) return false;
    size = info.nFileSizeLow;
    return true;
}

}  // namespace

void CheckInstallation() {
    File list(std::fopen("Security.Chk", "rb"));
    if (!list) {
        WarnCannotOpen("Security.Chk");
        EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
    }
    InstallationList records(list.get());
    InstallationList::Next next;
    while ((next = records.ReadRecord()) == InstallationList::Next::Record) {
        DWORD size = 0;
        // A listed file that cannot be opened gets the same warning as a missing list: its size is
        // unknown, and a file the patcher cannot write is worth telling the player about.
        if (!ListedFileSize(records.Name(), size)) {
            WarnCannotOpen(records.Name());
        } else if (size != records.ExpectedSize()) {
            WarnSizeDiffers(records.Name(), size, records.SizeLine());
        }
    }
    // An unfinished list checks what it holds; nothing is lost by going on, so only the trace tells.
    if (next == InstallationList::Next::EndOfFile) platform::Trace("Security.Chk ends without END\r\n");
}
