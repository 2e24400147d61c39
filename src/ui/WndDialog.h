// A modal dialog that runs on the thread that starts it and can be ended from any other thread.
// Command handlers are registered by value in the process-wide DialogRegistry, and a command
// received by any WndDialog runs every handler registered for its value, in slot order.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "ui/DialogRegistry.h"
#include "ui/Window.h"

// Thrown out of the WndDialog constructor when the player answers Cancel to the missing-template
// box; a plain runtime_error, since nothing above the dialog thread can mend a missing template.
class WndDialogException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WndDialog {
public:
    // A dialog object that holds no slot yet: the state of a process-wide dialog before its
    // thread has constructed it. End on it is kept for the first dialog constructed in its place.
    WndDialog() = default;
    // Takes a new registry slot. Without a parent it makes an invisible owner window of its own,
    // belonging to the constructing thread.
    WndDialog(uint16_t templateId, Window* parent);
    WndDialog(const WndDialog&) = delete;
    WndDialog& operator=(const WndDialog&) = delete;

    void AddCommand(uint32_t commandValue, CommandHandler handler);
    // Shows the dialog modally on this thread; returns the EndDialog result, or -1 when the
    // dialog could not be made (or this object holds no slot).
    INT_PTR Run(DLGPROC dialogProc);
    // Any thread. A dialog that has not opened yet is closed as soon as it opens.
    void End(INT_PTR result);

    // Posted by End to the dialog's own thread, which then ends the dialog: wParam the result,
    // lParam the slot.
    static constexpr UINT kEndRequest = WM_APP + 0x2E0;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    uint32_t GetIndex() const;

private:
    std::unique_ptr<Window> ownParent_;
    Window* parent_ = nullptr;
    uint16_t templateId_ = 0;
    uint32_t index_ = 0;
    bool hasSlot_ = false;
};
