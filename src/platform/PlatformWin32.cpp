/*
 * Maps locks, events, threads, clocks and random bytes onto Win32 objects, with Lock and Event
 * keeping theirs behind an untyped pointer. StartThread passes the function and argument in a heap
 * record that the new thread frees, while the returned Thread holds nothing but the handle.
 * Releasing a Thread therefore does not stop or wait for the running code, and StartDetachedThread
 * relies on that.
 */
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Threads.h"

#include <windows.h>
#include <process.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <ctime>

#include "platform/MultimediaTimer.h"
#include "platform/win32/Handles.h"

namespace platform {

Lock::Lock() {
    auto* section = new CRITICAL_SECTION;
    InitializeCriticalSection(section);
    impl_ = section;
}

Lock::~Lock() {
    auto* section = static_cast<CRITICAL_SECTION*>(impl_);
    DeleteCriticalSection(section);
    delete section;
}

void Lock::Enter() { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }
void Lock::Leave() { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }

// The first FALSE selects auto-reset, the second an initially clear event.
Event::Event() : impl_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
Event::~Event() { CloseHandle(static_cast<HANDLE>(impl_)); }
void Event::Set() { SetEvent(static_cast<HANDLE>(impl_)); }

WaitResult Event::Wait(uint32_t timeoutMs) {
    switch (WaitForSingleObject(static_cast<HANDLE>(impl_), timeoutMs)) {
    case WAIT_OBJECT_0:
        return WaitResult::Signalled;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    // Reached with WAIT_FAILED, for example when the event could not be created and the handle is
    // null.
    default:
        return WaitResult::Failed;
    }
}

struct Thread {
    KernelHandle handle;
};

namespace {
// What the new thread needs, handed over on its own so that the caller may release the Thread
// record at any time without the new thread reading it.
struct ThreadStart {
    ThreadFunction fn;
    void* argument;
};

unsigned __stdcall RunThread(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.fn(start.argument);
}
}  // namespace

Thread* StartThread(ThreadFunction fn, void* argument) {
    auto* start = new ThreadStart{fn, argument};
    // _beginthreadex, unlike CreateThread, prepares the C runtime for the thread, and its handle
    // stays open until the caller closes it.
    uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
    if (handle == 0) {
        // No thread was started to free the record, so it is freed here.
        delete start;
        return nullptr;
    }
    return new Thread{KernelHandle(reinterpret_cast<HANDLE>(handle))};
}

bool StartDetachedThread(ThreadFunction fn, void* argument) {
    Thread* thread = StartThread(fn, argument);
    if (thread == nullptr) return false;
    // The thread runs on without its handle and ends by itself.
    ReleaseThread(thread);
    return true;
}

bool WaitThread(Thread* thread, uint32_t timeoutMs) {
    return WaitForSingleObject(thread->handle.Get(), timeoutMs) != WAIT_TIMEOUT;
}

// The thread stops wherever it is, without running destructors, so a lock it holds stays held.
void ForceEndThread(Thread* thread, unsigned exitCode) { TerminateThread(thread->handle.Get(), exitCode); }

void ReleaseThread(Thread* thread) { delete thread; }

uint32_t Ticks() { return Winmm().timeGetTime(); }
uint32_t CalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemRandom(void* buffer, size_t size) {
    // The null algorithm handle is valid only together with the flag that picks the system's
    // preferred generator.
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace platform
