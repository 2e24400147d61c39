// Sockets of the Internet family, datagram and stream, behind one owning class.
#pragma once

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace platform {

using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = 0;

// The socket types of the system call, the same numbers on Win32 and POSIX.
constexpr int kStreamSocket = 1;
constexpr int kDatagramSocket = 2;

// One socket, closed when its owner goes; moved, never copied. A socket that could not be made,
// or has been closed, fails every call at once (with the system's "not a socket" error).
//
// Close only once no other thread may be in a call on the socket; to stop a thread that waits in a
// receive on it, Abort first. (The handle is read and cleared atomically all the same.)
class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : handle_(other.handle_.exchange(kNoSocket)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_.exchange(kNoSocket);
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A socket of the given type (kStreamSocket, kDatagramSocket); a closed one when none can be
    // made.
    static Socket Open(int type);
    bool IsOpen() const { return handle_.load() != kNoSocket; }

    bool Bind(const sockaddr_in& address);
    bool GetName(sockaddr_in& address) const;
    // Datagrams: bytes received, or -1 on an error (including a datagram larger than the buffer).
    int ReceiveFrom(void* buffer, int capacity, sockaddr_in& from);
    int SendTo(const void* bytes, int count, const sockaddr_in& to);

    // Streams. Connect waits as long as the system takes to connect or to give up.
    bool Connect(const sockaddr_in& address);
    // From now on a call that would have to wait fails with an error for which WouldBlock holds.
    void SetNonBlocking();
    // One call each: the bytes sent, or -1 on an error. A peer that has gone never raises a signal.
    int Send(const void* bytes, int count);
    // Bytes received, 0 when the peer has closed the connection, -1 on an error.
    int Receive(void* buffer, int capacity);
    // False only when timeoutMs have passed with nothing to receive: a failed wait counts as
    // something to receive, so that the receive after it meets the error.
    bool WaitReadable(uint32_t timeoutMs);
    void ShutdownSend();

    // Ends the connection under every thread: a receive that waits returns (with an error, or
    // with the connection's end) and so does every later call. Win32 wakes such a receive only by
    // closing the socket, so there the handle goes at once; POSIX shuts the socket down and keeps
    // the descriptor until Close, so that no other file can take its number while a thread may
    // still use it.
    void Abort();
    // Releases the socket; nothing when closed.
    void Close();

private:
    explicit Socket(SocketHandle handle) : handle_(handle) {}

    std::atomic<SocketHandle> handle_{kNoSocket};
};

// The error of the calling thread's last failed socket call (WSAGetLastError on Win32, errno on
// POSIX), as the traces show it.
int LastSocketError();
// Whether the error says that a non-blocking call would have had to wait.
bool WouldBlock(int error);

}  // namespace platform
