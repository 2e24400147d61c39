// The lock of the transport containers and of the patch-server queue. It may be entered again by
// the thread that holds it, so a compound step can call operations that lock on their own.
#pragma once

#include "platform/Threads.h"

class CriticalLock {
public:
    CriticalLock() = default;
    virtual ~CriticalLock() = default;
    CriticalLock(const CriticalLock&) = delete;
    CriticalLock& operator=(const CriticalLock&) = delete;

    void Lock() { section_.Enter(); }
    void Unlock() { section_.Leave(); }

private:
    platform::Lock section_;
};

// Holds a CriticalLock for one scope, so no return or exception path leaves it held.
class CriticalLockGuard {
public:
    explicit CriticalLockGuard(CriticalLock& lock) : lock_(lock) { lock_.Lock(); }
    ~CriticalLockGuard() { lock_.Unlock(); }
    CriticalLockGuard(const CriticalLockGuard&) = delete;
    CriticalLockGuard& operator=(const CriticalLockGuard&) = delete;

private:
    CriticalLock& lock_;
};
