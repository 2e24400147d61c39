/*
 * Builds locks, events, threads, clocks, random bytes and sleeping on pthreads and the C++
 * library. Events and joinable threads share one pattern: a flag guarded by a mutex, with a
 * condition variable announcing its change, so a waiter that comes late still sees the flag. A
 * Thread record is used by both the starter and the new thread, and is freed by ReleaseThread
 * after the join; a detached thread instead gets a small record that it frees itself.
 */
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Threads.h"
#include "platform/Trace.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {

Lock::Lock() : impl_(new std::recursive_mutex) {}
Lock::~Lock() { delete static_cast<std::recursive_mutex*>(impl_); }
void Lock::Enter() { static_cast<std::recursive_mutex*>(impl_)->lock(); }
void Lock::Leave() { static_cast<std::recursive_mutex*>(impl_)->unlock(); }

namespace {
struct EventState {
    std::mutex mutex;
    std::condition_variable signalled;
    bool pending = false;
};
}  // namespace

Event::Event() : impl_(new EventState) {}
Event::~Event() { delete static_cast<EventState*>(impl_); }

void Event::Set() {
    auto* state = static_cast<EventState*>(impl_);
    std::lock_guard<std::mutex> guard(state->mutex);
    state->pending = true;
    state->signalled.notify_one();
}

WaitResult Event::Wait(uint32_t timeoutMs) {
    auto* state = static_cast<EventState*>(impl_);
    std::unique_lock<std::mutex> guard(state->mutex);
    // The predicate is tested before sleeping and after every wake-up, so an earlier Set returns
    // at once and a spurious wake-up is not taken for a signal.
    if (!state->signalled.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->pending; }))
        return WaitResult::TimedOut;
    state->pending = false;  // auto-reset: this wait consumes the signal
    return WaitResult::Signalled;
}

struct Thread {
    pthread_t id;
    ThreadFunction fn;
    void* argument;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {
void* RunThread(void* raw) {
    auto* thread = static_cast<Thread*>(raw);
    thread->fn(thread->argument);
    // Changing the flag under the mutex keeps a waiter from missing the notification between its
    // test of done and its sleep.
    std::lock_guard<std::mutex> guard(thread->mutex);
    thread->done = true;
    thread->ended.notify_all();
    return nullptr;
}
}  // namespace

Thread* StartThread(ThreadFunction fn, void* argument) {
    auto* thread = new Thread;
    thread->fn = fn;
    thread->argument = argument;
    if (pthread_create(&thread->id, nullptr, RunThread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

namespace {
struct DetachedStart {
    ThreadFunction fn;
    void* argument;
};

void* RunDetached(void* raw) {
    // Copied out first, so that the heap record is gone before fn starts, however long fn runs.
    DetachedStart start = *static_cast<DetachedStart*>(raw);
    delete static_cast<DetachedStart*>(raw);
    start.fn(start.argument);
    return nullptr;
}
}  // namespace

bool StartDetachedThread(ThreadFunction fn, void* argument) {
    auto* start = new DetachedStart{fn, argument};
    pthread_t id;
    if (pthread_create(&id, nullptr, RunDetached, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(id);
    return true;
}

bool WaitThread(Thread* thread, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(thread->mutex);
    return thread->ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return thread->done; });
}

void ForceEndThread(Thread* thread, unsigned) {
    Trace("platform: thread did not stop in time; waiting for it to end\r\n");
    std::unique_lock<std::mutex> guard(thread->mutex);
    thread->ended.wait(guard, [&] { return thread->done; });
}

void ReleaseThread(Thread* thread) {
    // A true WaitThread only means that done is set; the thread may still be leaving RunThread and
    // unlocking the mutex. The join waits that out before the record is deleted, and blocks for as
    // long as fn runs if it has not returned yet.
    pthread_join(thread->id, nullptr);
    delete thread;
}

uint32_t Ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Summed in 64 bits, then cut to 32, which gives the wrap: 4294967 s and 296 ms make 2^32 and
    // return 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t CalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemRandom(void* buffer, size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // One call may deliver fewer bytes than asked, so the loop continues behind them; a call
        // interrupted by a signal is simply repeated.
        const ssize_t got = getrandom(at, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void SleepMs(uint32_t ms) {
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
