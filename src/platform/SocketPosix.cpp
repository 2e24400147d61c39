#include "platform/Network.h"
#include "platform/Socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// A closed Socket (kNoSocket) reaches the system as -1, so every call on it fails with EBADF
// rather than touching descriptor 0.
int Fd(SocketHandle handle) { return handle == kNoSocket ? -1 : static_cast<int>(handle); }
}  // namespace

Socket Socket::Open(int type) {
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) return Socket();
    // Descriptor 0 would read as "no socket"; move it out of the way.
    if (fd == 0) {
        int moved = dup(fd);
        close(fd);
        if (moved < 0) return Socket();
        fd = moved;
    }
    return Socket(static_cast<SocketHandle>(fd));
}

bool Socket::Bind(const sockaddr_in& address) {
    return bind(Fd(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Socket::GetName(sockaddr_in& address) const {
    socklen_t length = sizeof address;
    return getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

int Socket::ReceiveFrom(void* buffer, int capacity, sockaddr_in& from) {
    socklen_t length = sizeof from;
    // MSG_TRUNC makes an oversized datagram report its real size, so it is dropped as Winsock does.
    ssize_t n = recvfrom(Fd(handle_), buffer, static_cast<size_t>(capacity), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0 || n > capacity) return -1;
    return static_cast<int>(n);
}

int Socket::SendTo(const void* bytes, int count, const sockaddr_in& to) {
    return static_cast<int>(
        sendto(Fd(handle_), bytes, static_cast<size_t>(count), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

bool Socket::Connect(const sockaddr_in& address) {
    return connect(Fd(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void Socket::SetNonBlocking() {
    const int fd = Fd(handle_);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int Socket::Send(const void* bytes, int count) {
    // Winsock knows no SIGPIPE: a send to a peer that has gone fails, it does not end the process.
    return static_cast<int>(send(Fd(handle_), bytes, static_cast<size_t>(count), MSG_NOSIGNAL));
}

int Socket::Receive(void* buffer, int capacity) {
    return static_cast<int>(recv(Fd(handle_), buffer, static_cast<size_t>(capacity), 0));
}

bool Socket::WaitReadable(uint32_t timeoutMs) {
    pollfd wanted{Fd(handle_), POLLIN, 0};
    // poll passes over a negative descriptor and would wait out the time: fail as select does.
    if (wanted.fd < 0) {
        errno = EBADF;
        return true;
    }
    return poll(&wanted, 1, static_cast<int>(timeoutMs)) != 0;
}

void Socket::ShutdownSend() { shutdown(Fd(handle_), SHUT_WR); }

// On Linux close() does not wake a thread blocked in a receive; shutdown() does.
void Socket::Abort() { shutdown(Fd(handle_), SHUT_RDWR); }

void Socket::Close() {
    const SocketHandle handle = handle_.exchange(kNoSocket);
    if (handle != kNoSocket) close(Fd(handle));
}

int LastSocketError() { return errno; }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int NetStartup() { return 0; }
void NetCleanup() {}

uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

bool LookUpName(const char* name, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

}  // namespace platform
