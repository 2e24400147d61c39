// The process-wide table behind every WndDialog: one slot per construction, holding the commands
// registered for it and the dialog window once it has opened, and the lock that lets only one
// dialog start up at a time.
//
// Two locks with different jobs: `lock` is held from WndDialog::Run until the new dialog's
// WM_INITDIALOG on the dialog's thread, so that `startingIndex` always names the dialog being
// initialised; a separate table lock guards the slots, which grow while dialogs on other threads
// are open and read them. Nothing that may wait for another thread (sending to a window, handlers)
// is made while the table lock is held, so a dialog thread that needs the table can never stall
// a thread that is ending it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/Threads.h"

using CommandHandler = void (*)();

class DialogRegistry {
public:
    // The one registry. It is never destroyed: a Cancel ends the process from a dialog thread
    // while dialogs on other threads may still be using it.
    static DialogRegistry& Instance();

    DialogRegistry(const DialogRegistry&) = delete;
    DialogRegistry& operator=(const DialogRegistry&) = delete;

    // A new slot for the dialog object at `owner`. An End that was given for that object while it
    // had no dialog to close (see End) is handed to the new slot.
    uint32_t AddSlot(const void* owner);
    void AddCommand(uint32_t index, uint32_t commandValue, CommandHandler handler);

    // Around DialogBoxParamA in WndDialog::Run, on the dialog's thread. FinishStart releases the
    // start-up lock when the dialog never reached WM_INITDIALOG (DialogBoxParamA failed).
    void BeginStart(uint32_t index);
    void FinishStart(uint32_t index);

    // WM_INITDIALOG of a dialog started by BeginStart on this thread: records its window and
    // releases the start-up lock. Returns true, with the result, when an End came before the
    // dialog opened, so the caller closes it at once.
    bool RecordOpened(HWND dialog, INT_PTR& pendingResult);

    // Calls, in slot order and then in order of registration, every handler registered for
    // exactly this command value in any slot. Returns whether any was called.
    bool Dispatch(uint32_t commandValue);

    // An End for the dialog object at `owner`. Returns the window to end (and its slot), or null when
    // there is nothing open to close: the End is then kept until the dialog opens (its slot has
    // not opened yet), dropped (the dialog was closed by its close box), or kept for a later
    // dialog constructed at the same address (the current one has already been ended, or none
    // was constructed yet) -- the driver may end a dialog thread's dialog before that thread
    // has even constructed it, and quick steps may start and end several threads before the
    // first of them constructs: each End so kept goes to one later construction, in order.
    HWND End(const void* owner, INT_PTR result, uint32_t& index);

    uint32_t DialogCount();
    HWND DialogWindow(uint32_t index);

private:
    struct Slot {
        const void* owner = nullptr;
        std::vector<uint32_t> commandValues;
        std::vector<CommandHandler> commandHandlers;
        HWND dialogWindow = nullptr;
        bool opened = false;
        bool finished = false;
        bool endTaken = false;
        bool endPending = false;
        INT_PTR pendingResult = 0;
    };

    DialogRegistry() = default;

    platform::Lock tableLock_;
    std::deque<Slot> slots_;                                  // stable references while it grows
    std::map<const void*, uint32_t> latestSlot_;              // dialog object -> its current slot
    std::map<const void*, std::deque<INT_PTR>> waitingEnds_;  // dialog object -> Ends for its next slots

    platform::Lock lock_;
    uint32_t startingIndex_ = 0;
    // Written only by the thread that holds lock_; read by WM_INITDIALOG on any thread to see
    // whether that thread is the one starting up (and so the one that must release lock_).
    std::atomic<DWORD> startingThread_{0};
};
