// What worker threads may ask of the progress dialog, which lives on the main thread and whose
// window only the user interface knows.
#pragma once

class ProgressView {
public:
    // Repaints the dialog and returns once it has painted; without a dialog, nothing happens.
    virtual void RequestRepaint() = 0;
    // Puts the low-disk text (183) in the status line: false while no dialog is open to take it.
    virtual bool ShowLowDiskText() = 0;
    // An error box owned by the main window; returns once the player has closed it.
    virtual void ShowError(const char* text) = 0;

protected:
    ~ProgressView() = default;
};
