// The entry point: the launch sequence, in its fixed order. The main window exists before any
// message box (it owns them), the message texts before the installation check needs message 187,
// the settings key before any setting is used, and "Version" is rewritten from Version.Txt before
// the main loop reads it back.
#include <windows.h>

#include "launch/HiddenWord.h"
#include "driver/win32/InstallationCheck.h"
#include "driver/win32/InstalledVersion.h"
#include "driver/win32/LaunchChecks.h"
#include "driver/win32/MainLoop.h"
#include "texts/MessageTable.h"
#include "state/PatchState.h"
#include "texts/PreloadedTexts.h"
#include "state/ProcessExit.h"
#include "driver/win32/ServerChoicePreparation.h"
#include "driver/win32/SettingsBootstrap.h"
#include "platform/FineTimer.h"
#include "platform/SystemLibrary.h"
#include "ui/Application.h"

namespace {

void StartApplication(HINSTANCE instance) {
    application = new Application();
    application->SetInstance(instance);
    application->SetTitle("Eldmark Auto Update");
    RegisterMainWindowClass();
    CreateMainWindow();
}

void OpenMessageTexts() {
    // Without Language.Txt every text is empty; the launcher still runs.
    messageTable.open();
    PreloadServerDialogTexts(messageTable);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // Before anything loads a library: the program's folder holds what the patch servers put there.
    platform::RestrictDllSearchToSystemFolder();
    // A refused start touches nothing, not even the timer.
    RefuseSecondStart();
    // Before the first wait, and before every later way out, so that each of them gives it back.
    platform::HoldFineTimerUntilExit();
    PatchState.showServerDialog = IsHiddenWord(commandLine) ? 0 : 1;
    // The patch-server queue lock is made with PatchState before WinMain, so nothing is left to
    // initialise before the first thread starts.
    StartApplication(instance);
    OpenMessageTexts();
    CheckInstallation();
    BootstrapSettings();
    RecordInstalledVersion();
    PrepareServerChoice();
    RunMainLoop();
    return static_cast<int>(ExitCode::Normal);
}
