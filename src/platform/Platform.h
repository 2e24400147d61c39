// The one seam between the portable code and the operating system: locks, events, threads, the
// millisecond clock, sleeping, the debug trace and UDP sockets. Implemented once for Win32
// (PlatformWin32.cpp) and once for POSIX (PlatformPosix.cpp); nothing else in the portable code
// includes an operating-system header.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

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
// True when the thread has ended within the time-out.
bool WaitThread(Thread* thread, uint32_t timeoutMs);
// Last resort for a thread that did not stop in time. Win32 terminates it. POSIX offers no safe
// forced stop, so there the call waits for the thread to end instead: a hung thread keeps the
// caller waiting rather than running on over memory that the caller is about to release.
void ForceEndThread(Thread* thread, unsigned exitCode);
// Releases the handle of a thread that has ended (or has been force-ended).
void ReleaseThread(Thread* thread);

// Milliseconds of a monotonic clock that wraps at 2^32 (the multimedia timer on Win32).
// Compare values only as unsigned differences.
uint32_t Ticks();
// Calendar time in whole seconds since 1 January 1970 (UTC).
uint32_t CalendarSeconds();
// Bytes from the system's random generator, for values a stranger must not guess (never the
// scrambler's generator); false when it gives none.
bool SystemRandom(void* buffer, size_t size);
// Sleep(0) yields the processor.
void SleepMs(uint32_t ms);

// The debug trace channel (OutputDebugStringA on Win32, nothing on POSIX unless ELK_TRACE is set).
// A sink installed with SetTraceSink receives every trace instead, so tests can read them.
using TraceSink = void (*)(const char* text);
void Trace(const char* text);
void SetTraceSink(TraceSink sink);

// UDP sockets. kNoSocket is the "no socket" value that the endpoint keeps while it has none.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = 0;
constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

// WSAStartup(1.1) / WSACleanup on Win32; nothing on POSIX. Returns 0 on success.
int NetStartup();
void NetCleanup();
SocketHandle OpenUdpSocket();
bool BindSocket(SocketHandle socket, const sockaddr_in& address);
bool GetSocketName(SocketHandle socket, sockaddr_in& address);
// Bytes received, or -1 on an error (including a datagram larger than the buffer).
int ReceiveFrom(SocketHandle socket, void* buffer, int capacity, sockaddr_in& from);
int SendTo(SocketHandle socket, const void* bytes, int count, const sockaddr_in& to);
// Closes the socket and wakes a thread blocked in ReceiveFrom on it.
void CloseSocket(SocketHandle socket);
// inet_addr: the address in network order, or INADDR_NONE when the text is not a dotted address.
uint32_t ParseDottedAddress(const char* text);
// gethostbyname: the first IPv4 address of the name, in network order.
bool ResolveHost(const char* name, uint32_t& address);

}  // namespace platform
