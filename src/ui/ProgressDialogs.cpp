#include "ui/ProgressDialogs.h"

#include <new>
#include <string>

#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "state/PatchState.h"
#include "state/ProcessExit.h"
#include "platform/Trace.h"
#include "ui/DialogPlace.h"
#include "ui/ProgressText.h"
#include "ui/Resources.h"

namespace {

// The previous thread has been told to end its dialog (or is about to be) and leaves within
// moments; a thread that is still inside after this long is stuck, and waiting on would only hang
// this one as well.
constexpr uint32_t kPreviousThreadWaitMs = 10000;

DialogPlace searchPlace;
DialogPlace patchingPlace;

class InPlace {
public:
    explicit InPlace(DialogPlace& place) : place_(place) {}
    ~InPlace() { place_.Leave(); }
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

private:
    DialogPlace& place_;
};

// Renews `dialog` in place once the previous thread of this place has left it; its slot stays
// behind in the registry as the framework keeps it. Without the place, no dialog is shown: the
// driver's End then reaches the dialog still open there, or is kept for the next one.
unsigned RunWaitDialog(DialogPlace& place, WndDialog& dialog, uint16_t templateId, CommandHandler onCancel) {
    if (!place.Enter(kPreviousThreadWaitMs)) {
        platform::Trace("Previous dialog thread still running: dialog not shown\r\n");
        return 1;
    }
    InPlace inPlace(place);
    dialog.~WndDialog();
    new (&dialog) WndDialog(templateId, nullptr);
    dialog.AddCommand(IDCANCEL, onCancel);
    dialog.Run(WndDialog::DialogProc);
    return 1;
}

[[noreturn]] void EndByPlayer() { EndProcess(ExitCode::Stopped); }

// Message 184, looked up once per showing of the progress dialog (main thread only).
std::string progressFormat;

// The status line wraps words, and a long file name would push the sizes onto a line the control
// has no room for: the name is shortened until the line fits on one, measured in the control's own
// font and as the control draws it ('&' marks a mnemonic there).
void ShowProgressText(HWND window) {
    const char* fileName = PatchState.patchFileName;
    if (!fileName) {
        return;
    }
    HWND status = GetDlgItem(window, IDC_PROGRESS_STATUS);
    RECT client = {};
    GetClientRect(status, &client);
    HDC dc = GetDC(status);
    HGDIOBJ previousFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(status, WM_GETFONT, 0, 0)));
    const TextWidth width = [dc](const char* text) {
        RECT extent = {};
        DrawTextA(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
        return static_cast<int>(extent.right - extent.left);
    };
    char text[kProgressTextSize];
    FitProgressText(text, sizeof text, progressFormat.c_str(), fileName, PatchState.bytesReceived,
                    PatchState.patchFileSize, width, static_cast<int>(client.right - client.left));
    SelectObject(dc, previousFont);
    ReleaseDC(status, dc);
    SetWindowTextA(status, text);
}

}  // namespace

// Never destroyed: a Cancel ends the process from a dialog thread, and the exit must not tear
// these objects down under the other dialog's thread (nor the view under the download thread).
WndDialog& SearchDialog = *new WndDialog;
WndDialog& PatchingDialog = *new WndDialog;
ProgressDialogView& progressDialogView = *new ProgressDialogView;

unsigned SearchDialogThread(void*) { return RunWaitDialog(searchPlace, SearchDialog, IDD_SEARCH, OnSearchCancel); }

unsigned PatchingDialogThread(void*) {
    return RunWaitDialog(patchingPlace, PatchingDialog, IDD_PATCHING, OnPatchingCancel);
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
        progressDialogView.Attach(window);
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
