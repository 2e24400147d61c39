// The storage of a process-wide wait dialog, which each start of its dialog thread constructs anew.
// The driver keeps no handle to those threads and starts the next one as soon as a step is done,
// often before the previous thread has even finished constructing its dialog: a new thread may
// use the storage only once the previous one has left it.
#pragma once

#include <cstdint>

#include "platform/Threads.h"

class DialogPlace {
public:
    DialogPlace();
    DialogPlace(const DialogPlace&) = delete;
    DialogPlace& operator=(const DialogPlace&) = delete;

    // Waits at most timeoutMs for the previous thread to leave. False when it has not: the
    // storage is still in use and the caller must not touch it.
    bool Enter(uint32_t timeoutMs);
    // The thread that entered is done with the storage.
    void Leave();

private:
    platform::Event free_;  // set while no thread is inside
};
