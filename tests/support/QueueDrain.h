// Empties a queue of pointers that the code under test filled, for the test to read: every entry
// still queued, oldest first. What the entries own stays the caller's to free.
#pragma once

#include "transport/EventList.h"
#include "transport/PointerQueue.h"

#include <vector>

namespace testsupport {

template <typename T>
std::vector<T*> Drain(PointerQueue& queue) {
    std::vector<T*> entries;
    void* entry = nullptr;
    while (queue.Pop(entry)) entries.push_back(static_cast<T*>(entry));
    return entries;
}

template <typename T>
std::vector<T*> Drain(EventList& list) {
    std::vector<T*> entries;
    void* entry = nullptr;
    while (list.TryPop(entry)) entries.push_back(static_cast<T*>(entry));
    return entries;
}

}  // namespace testsupport
