/*
 * Every public method takes the list's own lock around the deque; a consumer sleeps in WaitPop
 * until PushAndSignal sets the event or the time runs out, while Push and PushBelow add without
 * waking it.
 */
#include "transport/EventList.h"

void EventList::Push(void* item) {
    CriticalLockGuard guard(*this);
    items.push_back(item);
}

bool EventList::PushBelow(void* item, int most) {
    CriticalLockGuard guard(*this);
    if (static_cast<int>(items.size()) >= most) return false;
    items.push_back(item);
    return true;
}

void EventList::PushAndSignal(void* item) {
    CriticalLockGuard guard(*this);
    items.push_back(item);
    event.Set();
}

// The caller must hold the lock and have found the list non-empty: front() on an empty deque is
// undefined.
void* EventList::TakeFront() {
    void* front = items.front();
    items.pop_front();
    return front;
}

bool EventList::TryPop(void*& item) {
    CriticalLockGuard guard(*this);
    if (items.empty()) return false;
    item = TakeFront();
    return true;
}

bool EventList::WaitPop(uint32_t timeoutMs, void*& item) {
    Lock();
    if (items.empty()) {
        // Never wait while holding the lock: the producer needs it to push and signal.
        Unlock();
        if (event.Wait(timeoutMs) == platform::WaitResult::TimedOut) return false;
        Lock();
    }
    // The lock was free during the wait, so another consumer may have emptied the list again.
    if (items.empty()) {
        Unlock();
        return false;
    }
    void* front = TakeFront();
    Unlock();
    item = front;
    return true;
}

int EventList::Size() {
    CriticalLockGuard guard(*this);
    return static_cast<int>(items.size());
}
