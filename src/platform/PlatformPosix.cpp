#include "platform/Platform.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    pthread_join(thread->id, nullptr);
    delete thread;
}

uint32_t Ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t CalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemRandom(void* buffer, size_t size) {
    auto* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(at, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void SleepMs(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int NetStartup() { return 0; }
void NetCleanup() {}

SocketHandle OpenUdpSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return kInvalidSocket;
    // Descriptor 0 would read as "no socket"; move it out of the way.
    if (fd == 0) {
        int moved = dup(fd);
        close(fd);
        if (moved < 0) return kInvalidSocket;
        fd = moved;
    }
    return static_cast<SocketHandle>(fd);
}

bool BindSocket(SocketHandle s, const sockaddr_in& address) {
    return bind(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool GetSocketName(SocketHandle s, sockaddr_in& address) {
    socklen_t length = sizeof address;
    return getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

int ReceiveFrom(SocketHandle s, void* buffer, int capacity, sockaddr_in& from) {
    socklen_t length = sizeof from;
    // MSG_TRUNC makes an oversized datagram report its real size, so it is dropped as Winsock does.
    ssize_t n = recvfrom(static_cast<int>(s), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0 || n > capacity) return -1;
    return static_cast<int>(n);
}

int SendTo(SocketHandle s, const void* bytes, int count, const sockaddr_in& to) {
    return static_cast<int>(sendto(static_cast<int>(s), bytes, static_cast<size_t>(count), 0,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

void CloseSocket(SocketHandle s) {
    // On Linux close() alone does not wake a thread blocked in recvfrom; shutdown() does.
    shutdown(static_cast<int>(s), SHUT_RDWR);
    close(static_cast<int>(s));
}

uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

bool ResolveHost(const char* name, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

}  // namespace platform
