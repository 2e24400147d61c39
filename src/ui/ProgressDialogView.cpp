#include "ui/ProgressDialogView.h"

#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "ui/Application.h"
#include "ui/Resources.h"

// InvalidateRect with no window would invalidate every window: without a dialog, nothing is done.
void ProgressDialogView::RequestRepaint() {
    if (HWND window = window_) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
}

// The window recorded may still be the last cycle's, which is gone.
bool ProgressDialogView::ShowLowDiskText() {
    HWND window = window_;
    if (window == nullptr || !IsWindow(window)) return false;
    SetDlgItemTextA(window, IDC_PROGRESS_STATUS, messageTable.Copy(kPostponeText).c_str());
    return true;
}

void ProgressDialogView::ShowError(const char* text) {
    HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    MessageBoxA(owner, text, "Error Message", MB_ICONHAND);
}
