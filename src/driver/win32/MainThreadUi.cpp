#include "driver/win32/MainThreadUi.h"

#include <windows.h>

#include <process.h>

#include "texts/MessageTable.h"
#include "ui/Application.h"
#include "ui/Resources.h"
#include "ui/ServerDialog.h"

void ShowErrorMessage(const char* text) {
    MessageBoxA(application->GetMainWindow(), text, "Error Message", MB_OK | MB_ICONHAND);
}

void ShowErrorMessage(int number) { ShowErrorMessage(messageTable.lookup(number)); }

void EndWithMessage(int number, ExitCode exitCode) {
    ShowErrorMessage(number);
    EndProcess(exitCode);
}

void RunServerDialog() {
    DialogBoxParamA(application->GetInstance(), MAKEINTRESOURCEA(IDD_SERVER), application->GetMainWindow(),
                    ServerDialogProc, 0);
}

namespace {
void __cdecl RunDetached(void* body) { reinterpret_cast<platform::ThreadFunction>(body)(nullptr); }
}  // namespace

// The runtime's own starter closes the thread's handle when the thread ends, which is what a
// thread nobody waits for needs.
void StartDetached(platform::ThreadFunction body) { _beginthread(RunDetached, 0, reinterpret_cast<void*>(body)); }
