// The wait dialogs the driver shows while it works: the search dialog (123) and the patching
// dialog (124) each run on a thread of their own so they stay responsive while the main thread
// blocks; the download progress dialog (108) runs modally on the main thread.
#pragma once

#include <windows.h>

#include "ui/ProgressDialogView.h"
#include "ui/WndDialog.h"

// Process-wide dialog objects. Each dialog thread constructs its object anew in the same place,
// once the previous thread of that place has left it (a bounded wait), and the driver ends it from
// the main thread with End(0) -- also before the thread has got as far as constructing it (see
// DialogRegistry::End).
extern WndDialog& SearchDialog;
extern WndDialog& PatchingDialog;

// The progress dialog as the download thread sees it; each showing of template 108 attaches to it.
extern ProgressDialogView& progressDialogView;

// Thread bodies for platform::StartThread (no argument). Each returns 1 once its dialog has ended.
unsigned SearchDialogThread(void* argument);
unsigned PatchingDialogThread(void* argument);

// Registered for command 2 (Cancel). Since every WndDialog runs the handlers of all slots, a
// Cancel in either dialog runs the search dialog's first, and the process ends there with 234.
void OnSearchCancel();
void OnPatchingCancel();

// The procedure of template 108, shown with DialogBoxParamA on the main thread. It ends itself at
// the first repaint after PatchState.downloadDone is set; Postpone ends the process with 234.
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
