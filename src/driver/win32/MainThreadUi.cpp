/*
 * Shows the driver's boxes and the server dialog, and starts its threads without an argument. A
 * message number becomes text through messageTable and then takes the same path as ready text.
 */
#include "driver/win32/MainThreadUi.h"

#include <windows.h>

#include "texts/MessageTable.h"
#include "ui/Application.h"
#include "ui/Resources.h"
#include "ui/ServerDialog.h"

void ShowErrorMessage(const char* text) {
    MessageBoxA(application->GetMainWindow(), text, "Error Message", MB_OK | MB_ICONHAND);
}

void ShowErrorMessage(int number) { ShowErrorMessage(messageTable.lookup(number)); }

void EndWithMessage(int number, ExitCode exitCode) {
    // Blocks until the box is closed, and the process ends after that.
    ShowErrorMessage(number);
    EndProcess(exitCode);
}

void RunServerDialog() {
    DialogBoxParamA(application->GetInstance(), MAKEINTRESOURCEA(IDD_SERVER), application->GetMainWindow(),
                    ServerDialogProc, 0);
}

void StartDetached(platform::ThreadFunction body) { platform::StartDetachedThread(body, nullptr); }
