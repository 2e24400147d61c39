#include "ui/WndDialog.h"

WndDialog::WndDialog(uint16_t templateId, Window* parent) : parent_(parent) {
    if (!parent_) {
        // The creation result is not examined: a dialog whose owner could not be made simply has
        // no owner.
        ownParent_ = std::make_unique<Window>();
        WindowParams params;
        ownParent_->Create(&params, nullptr);
        parent_ = ownParent_.get();
    }
    if (templateId == 0) {
        const int answer =
            MessageBoxA(parent_->GetHandle(),
                        "Error in WndDialog: No Template was provide for the creation of the Dialog Box. Ok "
                        "will continue the execution of the program, Cancel will throw an exception.",
                        "Error in WndDialog.", MB_OKCANCEL);
        if (answer == IDCANCEL) {
            throw WndDialogException("WndDialog constructed without a dialog template");
        }
    }
    templateId_ = templateId;
    index_ = DialogRegistry::Instance().AddSlot(this);
    hasSlot_ = true;
}

void WndDialog::AddCommand(uint32_t commandValue, CommandHandler handler) {
    if (hasSlot_) {
        DialogRegistry::Instance().AddCommand(index_, commandValue, handler);
    }
}

INT_PTR WndDialog::Run(DLGPROC dialogProc) {
    if (!hasSlot_) {
        return -1;
    }
    // Everything Run needs after the dialog has ended is taken now: by then another thread may
    // already be constructing a new dialog in this object's storage.
    DialogRegistry& registry = DialogRegistry::Instance();
    const uint32_t index = index_;
    HINSTANCE instance = parent_->GetParams().instance;
    if (!instance) {
        instance = GetModuleHandleA(nullptr);
    }
    registry.BeginStart(index);
    const INT_PTR result =
        DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId_), parent_->GetHandle(), dialogProc, 0);
    registry.FinishStart(index);
    return result;
}

void WndDialog::End(INT_PTR result) {
    // Only the object's address is used, never its fields: End comes from another thread and may
    // meet the object while its dialog thread is constructing it anew.
    uint32_t index = 0;
    HWND dialog = DialogRegistry::Instance().End(this, result, index);
    if (dialog) {
        // EndDialog is left to the dialog's own thread. Called from another thread it reaches into
        // that thread's window activation and can block the caller for seconds; a posted request
        // returns at once and is handled as soon as the dialog's loop runs.
        PostMessageA(dialog, kEndRequest, static_cast<WPARAM>(result), static_cast<LPARAM>(index));
    }
}

INT_PTR CALLBACK WndDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        INT_PTR pendingResult = 0;
        if (DialogRegistry::Instance().RecordOpened(window, pendingResult)) {
            EndDialog(window, pendingResult);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 1;
    }
    case WM_CLOSE:
        EndDialog(window, 1);
        return 1;
    case kEndRequest:
        // Only a request for the slot this window was recorded in: a stale handle reused by
        // another dialog must not end that one.
        if (DialogRegistry::Instance().DialogWindow(static_cast<uint32_t>(lParam)) == window) {
            EndDialog(window, static_cast<INT_PTR>(wParam));
        }
        return 1;
    case WM_COMMAND:
        return DialogRegistry::Instance().Dispatch(static_cast<uint32_t>(wParam)) ? 1 : 0;
    default:
        return 0;
    }
}

uint32_t WndDialog::GetIndex() const { return index_; }
