#include "platform/Platform.h"

#include <windows.h>
#include <process.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstring>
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

Event::Event() : impl_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
Event::~Event() { CloseHandle(static_cast<HANDLE>(impl_)); }
void Event::Set() { SetEvent(static_cast<HANDLE>(impl_)); }

WaitResult Event::Wait(uint32_t timeoutMs) {
    switch (WaitForSingleObject(static_cast<HANDLE>(impl_), timeoutMs)) {
    case WAIT_OBJECT_0: return WaitResult::Signalled;
    case WAIT_TIMEOUT: return WaitResult::TimedOut;
    default: return WaitResult::Failed;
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
    uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
    if (handle == 0) {
        delete start;
        return nullptr;
    }
    return new Thread{KernelHandle(reinterpret_cast<HANDLE>(handle))};
}

bool WaitThread(Thread* thread, uint32_t timeoutMs) {
    return WaitForSingleObject(thread->handle.Get(), timeoutMs) != WAIT_TIMEOUT;
}

void ForceEndThread(Thread* thread, unsigned exitCode) { TerminateThread(thread->handle.Get(), exitCode); }

void ReleaseThread(Thread* thread) { delete thread; }

uint32_t Ticks() { return Winmm().timeGetTime(); }
uint32_t CalendarSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

bool SystemRandom(void* buffer, size_t size) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
void SleepMs(uint32_t ms) { Sleep(ms); }

int NetStartup() {
    WSADATA data;
    return WSAStartup(0x0101, &data);
}

void NetCleanup() { WSACleanup(); }

SocketHandle OpenUdpSocket() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool BindSocket(SocketHandle s, const sockaddr_in& address) {
    return bind(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool GetSocketName(SocketHandle s, sockaddr_in& address) {
    int length = sizeof address;
    return getsockname(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

int ReceiveFrom(SocketHandle s, void* buffer, int capacity, sockaddr_in& from) {
    int length = sizeof from;
    int n = recvfrom(static_cast<SOCKET>(s), static_cast<char*>(buffer), capacity, 0,
                     reinterpret_cast<sockaddr*>(&from), &length);
    return n == SOCKET_ERROR ? -1 : n;
}

int SendTo(SocketHandle s, const void* bytes, int count, const sockaddr_in& to) {
    return sendto(static_cast<SOCKET>(s), static_cast<const char*>(bytes), count, 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void CloseSocket(SocketHandle s) { closesocket(static_cast<SOCKET>(s)); }

uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

bool ResolveHost(const char* name, uint32_t& address) {
    hostent* entry = gethostbyname(name);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr ||
        entry->h_length != static_cast<int>(sizeof address))
        return false;
    memcpy(&address, entry->h_addr_list[0], sizeof address);
    return true;
}

}  // namespace platform
