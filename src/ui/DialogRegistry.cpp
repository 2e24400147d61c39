/*
 * Matches each End to one slot, whichever of the two comes first. Slots are appended and never
 * removed, so an index stays valid, and latestSlot_ leads from an owner address to its newest
 * slot. BeginStart and then RecordOpened or FinishStart bracket a start-up under lock_, while
 * endTaken, opened and finished decide what an End does.
 */
#include "ui/DialogRegistry.h"

DialogRegistry& DialogRegistry::Instance() {
    static DialogRegistry* registry = new DialogRegistry;
    return *registry;
}

uint32_t DialogRegistry::AddSlot(const void* owner) {
    platform::ScopedLock guard(tableLock_);
    const auto index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
    Slot& slot = slots_.back();
    slot.owner = owner;
    auto waiting = waitingEnds_.find(owner);
    // The oldest kept End goes first: with results 0 and 5 waiting, this slot takes 0 and the next
    // construction 5.
    if (waiting != waitingEnds_.end()) {
        slot.endTaken = true;
        slot.endPending = true;
        slot.pendingResult = waiting->second.front();
        waiting->second.pop_front();
        if (waiting->second.empty()) {
            waitingEnds_.erase(waiting);
        }
    }
    latestSlot_[owner] = index;
    return index;
}

void DialogRegistry::AddCommand(uint32_t index, uint32_t commandValue, CommandHandler handler) {
    platform::ScopedLock guard(tableLock_);
    Slot& slot = slots_.at(index);
    slot.commandValues.push_back(commandValue);
    slot.commandHandlers.push_back(handler);
}

void DialogRegistry::BeginStart(uint32_t index) {
    // Stays held on return; RecordOpened or FinishStart releases it.
    lock_.Enter();
    startingIndex_ = index;
    startingThread_ = GetCurrentThreadId();
}

void DialogRegistry::FinishStart(uint32_t index) {
    {
        platform::ScopedLock guard(tableLock_);
        slots_.at(index).finished = true;
    }
    // RecordOpened has cleared the id if the dialog opened, so lock_ is not left twice.
    if (startingThread_ == GetCurrentThreadId()) {
        startingThread_ = 0;
        lock_.Leave();
    }
}

bool DialogRegistry::RecordOpened(HWND dialog, INT_PTR& pendingResult) {
    if (startingThread_ != GetCurrentThreadId()) {
        return false;  // not a dialog that Run started on this thread
    }
    bool pending = false;
    {
        // One table lock covers setting opened and reading endPending, so a concurrent End either
        // gets the window or is noticed here.
        platform::ScopedLock guard(tableLock_);
        Slot& slot = slots_.at(startingIndex_);
        slot.dialogWindow = dialog;
        slot.opened = true;
        pending = slot.endPending;
        pendingResult = slot.pendingResult;
        slot.endPending = false;
    }
    // Cleared before the release, or it could wipe the id the next starter has just written.
    startingThread_ = 0;
    lock_.Leave();
    return pending;
}

bool DialogRegistry::Dispatch(uint32_t commandValue) {
    std::vector<CommandHandler> matching;
    {
        platform::ScopedLock guard(tableLock_);
        for (const Slot& slot : slots_) {
            for (size_t i = 0; i < slot.commandValues.size(); ++i) {
                if (slot.commandValues[i] == commandValue) {
                    matching.push_back(slot.commandHandlers[i]);
                }
            }
        }
    }
    for (CommandHandler handler : matching) {
        handler();
    }
    return !matching.empty();
}

HWND DialogRegistry::End(const void* owner, INT_PTR result, uint32_t& index) {
    platform::ScopedLock guard(tableLock_);
    auto latest = latestSlot_.find(owner);
    // On this path index is left unwritten.
    if (latest == latestSlot_.end() || slots_[latest->second].endTaken) {
        waitingEnds_[owner].push_back(result);
        return nullptr;
    }
    index = latest->second;
    Slot& slot = slots_[index];
    slot.endTaken = true;
    // Used up rather than kept, or it would close the next dialog constructed at this address.
    if (slot.finished) {
        return nullptr;
    }
    if (!slot.opened) {
        slot.endPending = true;
        slot.pendingResult = result;
        return nullptr;
    }
    return slot.dialogWindow;
}

uint32_t DialogRegistry::DialogCount() {
    platform::ScopedLock guard(tableLock_);
    return static_cast<uint32_t>(slots_.size());
}

HWND DialogRegistry::DialogWindow(uint32_t index) {
    platform::ScopedLock guard(tableLock_);
    return index < slots_.size() ? slots_[index].dialogWindow : nullptr;
}
