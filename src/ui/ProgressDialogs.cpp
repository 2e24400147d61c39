#include "ui/ProgressDialogs.h"

#include <new>
#include <string>

#include "driver/MessageNumbers.h"
#include "driver/MessageTable.h"
#include "driver/PatchState.h"
#include "driver/ProcessExit.h"
#include "ui/ProgressText.h"
#include "ui/Resources.h"

namespace {

// Renews `dialog` in place: the previous dialog of this place has ended (its thread no longer
// touches the object), and its slot stays behind in the registry as the framework keeps it.
unsigned RunWaitDialog(WndDialog& dialog, uint16_t templateId, CommandHandler onCancel) {
    dialog.~WndDialog();
    new (&dialog) WndDialog(templateId, nullptr);
    dialog.AddCommand(IDCANCEL, onCancel);
    dialog.Run(WndDialog::DialogProc);
    return 1;
}

[[noreturn]] void EndByPlayer() {
    EndProcess(ExitCode::Stopped);
}

// Message 184, looked up once per showing of the progress dialog (main thread only).
std::string progressFormat;

void ShowProgressText(HWND window) {
    const char* fileName = PatchState.patchFileName;
    if (!fileName) {
        return;
    }
    char text[kProgressTextSize];
    FormatProgressText(text, sizeof text, progressFormat.c_str(), fileName, PatchState.bytesReceived,
                       PatchState.patchFileSize);
    SetDlgItemTextA(window, IDC_PROGRESS_STATUS, text);
}

}  // namespace

// Never destroyed: a Cancel ends the process from a dialog thread, and the exit must not tear
// these objects down under the other dialog's thread.
WndDialog& SearchDialog = *new WndDialog;
WndDialog& PatchingDialog = *new WndDialog;

unsigned SearchDialogThread(void*) { return RunWaitDialog(SearchDialog, IDD_SEARCH, OnSearchCancel); }

unsigned PatchingDialogThread(void*) {
    return RunWaitDialog(PatchingDialog, IDD_PATCHING, OnPatchingCancel);
}

void OnSearchCancel() {
    SearchDialog.End(0);
    EndByPlayer();
}

void OnPatchingCancel() {
    PatchingDialog.End(0);
    EndByPlayer();
}

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_POSTPONE) {
            // What the download thread has written so far stays on disk; the next run resumes it.
            EndByPlayer();
        }
        break;
    case WM_INITDIALOG:
        // Copies, because the download thread may look up message 183 at the same moment.
        SetDlgItemTextA(window, IDC_POSTPONE, messageTable.Copy(kPostponeText).c_str());
        progressFormat = messageTable.Copy(kProgressFormat);
        PatchState.progressWindow = window;
        ShowProgressText(window);
        break;
    case WM_PAINT:
        if (PatchState.downloadDone) {
            EndDialog(window, 0);
        }
        ShowProgressText(window);
        break;
    default:
        break;
    }
    // Always 0, so the default dialog processing paints the dialog and Enter, Escape and the
    // close box do nothing: only the end of the download or Postpone leave it.
    return 0;
}
