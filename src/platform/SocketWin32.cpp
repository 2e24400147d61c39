/*
 * Wraps Winsock's IPv4 calls for the portable code, each working on the one handle that the Socket
 * holds. NetStartup has to succeed before sockets are opened or names looked up. Most calls report
 * failure only as false or -1; the reason waits in LastSocketError, which must be read before
 * another Winsock call on the same thread replaces it.
 */
#include "platform/Network.h"
#include "platform/Socket.h"

#include <cstring>

// Winsock never hands out the handle 0, so a closed Socket (kNoSocket) needs no test of its own:
// every call on it fails with WSAENOTSOCK, as on any handle that is no socket.
namespace platform {

namespace {
SOCKET Raw(SocketHandle handle) { return static_cast<SOCKET>(handle); }
}  // namespace

Socket Socket::Open(int type) {
    SOCKET s = socket(AF_INET, type, 0);
    // INVALID_SOCKET has all bits set rather than being 0, so it is mapped to the one value that
    // Close recognises as nothing to release.
    return Socket(s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s));
}

bool Socket::Bind(const sockaddr_in& address) {
    return bind(Raw(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Socket::GetName(sockaddr_in& address) const {
    int length = sizeof address;
    return getsockname(Raw(handle_), reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

int Socket::ReceiveFrom(void* buffer, int capacity, sockaddr_in& from) {
    int length = sizeof from;
    int n =
        recvfrom(Raw(handle_), static_cast<char*>(buffer), capacity, 0, reinterpret_cast<sockaddr*>(&from), &length);
    return n == SOCKET_ERROR ? -1 : n;
}

int Socket::SendTo(const void* bytes, int count, const sockaddr_in& to) {
    // No mapping is needed here, as SOCKET_ERROR is itself -1.
    return sendto(Raw(handle_), static_cast<const char*>(bytes), count, 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to);
}

bool Socket::Connect(const sockaddr_in& address) {
    return connect(Raw(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void Socket::SetNonBlocking() {
    u_long nonBlocking = 1;
    ioctlsocket(Raw(handle_), FIONBIO, &nonBlocking);
}

int Socket::Send(const void* bytes, int count) {
    int sent = send(Raw(handle_), static_cast<const char*>(bytes), count, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int Socket::Receive(void* buffer, int capacity) {
    int received = recv(Raw(handle_), static_cast<char*>(buffer), capacity, 0);
    // On a stream socket, 0 means that the peer has finished sending; it is not an error.
    return received == SOCKET_ERROR ? -1 : received;
}

bool Socket::WaitReadable(uint32_t timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Raw(handle_), &readable);
    // The time-out is split into whole seconds and microseconds: 2500 ms becomes 2 s and 500000
    // us.
    timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
    // Winsock ignores the first argument. Only a time-out (0) gives false: a failed select returns
    // -1 and so counts as readable, which leaves the error for the next Receive to meet.
    return select(0, &readable, nullptr, nullptr, &limit) != 0;
}

void Socket::ShutdownSend() { shutdown(Raw(handle_), SD_SEND); }

// Closing is enough on Winsock: a call blocked on the handle in another thread then fails and
// returns.
void Socket::Abort() { Close(); }

void Socket::Close() {
    // The exchange takes the handle out in one step, so of two overlapping calls only one gets it
    // and closes it. A second closesocket could hit a new socket that was given the same value.
    const SocketHandle handle = handle_.exchange(kNoSocket);
    if (handle != kNoSocket) closesocket(Raw(handle));
}

int LastSocketError() { return WSAGetLastError(); }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }

int NetStartup() {
    WSADATA data;
    // WSAStartup returns its error code directly, 0 for success; LastSocketError does not apply to
    // it.
    return WSAStartup(MAKEWORD(1, 1), &data);
}

void NetCleanup() { WSACleanup(); }

// The result is in network byte order. Malformed text gives INADDR_NONE, the same value as
// 255.255.255.255.
uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

bool LookUpName(const char* name, uint32_t& address) {
    // The entry belongs to Winsock. Only an IPv4 entry fits the address.
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != static_cast<int>(sizeof address) ||
        entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
        return false;
    // The entry's bytes are already in network order, so they are copied unchanged, as
    // ParseDottedAddress would give them.
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return true;
}

}  // namespace platform
