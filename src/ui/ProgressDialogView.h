// The progress dialog as worker threads see it: the dialog attaches its window when it opens.
#pragma once

#include <windows.h>

#include <atomic>

#include "state/ProgressView.h"

class ProgressDialogView : public ProgressView {
public:
    // The window stays recorded after the dialog has ended, until the next one opens.
    void Attach(HWND window) { window_ = window; }

    void RequestRepaint() override;
    bool ShowLowDiskText() override;
    void ShowError(const char* text) override;

private:
    std::atomic<HWND> window_{nullptr};
};
