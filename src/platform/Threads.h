// Locks, events and threads of the operating system (Win32 or POSIX), for the portable code.
#pragma once

#include <cstdint>

namespace platform {

// A lock that its owning thread may enter again, as a Win32 critical section allows.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void Enter();
    void Leave();

private:
    void* impl_;
};

class ScopedLock {
public:
    explicit ScopedLock(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~ScopedLock() { lock_.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lock& lock_;
};

enum class WaitResult { Signalled, TimedOut, Failed };

// Auto-reset event, initially clear: one Set releases one Wait, and a Set given while nobody
// waits stays pending until the next Wait, which then returns at once.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    WaitResult Wait(uint32_t timeoutMs);

private:
    void* impl_;
};

using ThreadFunction = unsigned (*)(void* argument);
struct Thread;

// Starts fn(argument) on a new thread with the default stack size; null when no thread could be made.
Thread* StartThread(ThreadFunction fn, void* argument);
// The same for a thread that nobody waits for: it ends by itself and leaves nothing to release.
// False when no thread could be made.
bool StartDetachedThread(ThreadFunction fn, void* argument);
// True when the thread has ended within the time-out.
bool WaitThread(Thread* thread, uint32_t timeoutMs);
// Last resort for a thread that did not stop in time. Win32 terminates it. POSIX offers no safe
// forced stop, so there the call waits for the thread to end instead: a hung thread keeps the
// caller waiting rather than running on over memory that the caller is about to release.
void ForceEndThread(Thread* thread, unsigned exitCode);
// Releases the handle of a thread that has ended (or has been force-ended).
void ReleaseThread(Thread* thread);

}  // namespace platform
