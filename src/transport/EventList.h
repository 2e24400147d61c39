// A locked first-in first-out list of pointers with an auto-reset event, through which one thread
// hands work to another and wakes it. The list never owns what its pointers refer to: pointers
// still held when it is destroyed are dropped, their objects left to whoever put them in.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/Threads.h"
#include "transport/CriticalLock.h"

class EventList : public CriticalLock {
public:
    EventList() = default;
    ~EventList() override = default;

    void Push(void* item);
    // Appends the item only while the list holds fewer than most items; false, with the item
    // left to the caller, when it is full. For a queue that strangers fill.
    bool PushBelow(void* item, int most);
    // Sets the event while still holding the lock, so a waiter woken by it finds the item.
    void PushAndSignal(void* item);
    bool TryPop(void*& item);
    // False means only "nothing yet": the caller checks its run flag and calls again. A pending
    // signal can wake it on an empty list (the item it announced already taken by TryPop).
    bool WaitPop(uint32_t timeoutMs, void*& item);
    int Size();

private:
    void* TakeFront();

    std::deque<void*> items;
    platform::Event event;
};
