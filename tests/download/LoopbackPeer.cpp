/*
 * Plays the server's end of a patch connection over real loopback sockets, so that a test decides
 * what the patcher receives and sees what it sent. A test builds a list of steps with the small
 * helpers and hands it to the peer, which listens at once and plays them on its own thread after
 * accepting one connection. The patcher's bytes gather in a buffer without a lock, so a test reads
 * them after Join. Thin wrappers hide the differences between Winsock and POSIX sockets.
 */
#include "LoopbackPeer.h"

#include "download/StreamLink.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>

PeerStep SendBytes(std::vector<unsigned char> bytes) { return {PeerStep::Send, std::move(bytes), 0}; }
PeerStep ReceiveBytes(int count) { return {PeerStep::Receive, {}, count}; }
PeerStep PauseMs(int ms) { return {PeerStep::Pause, {}, ms}; }
PeerStep CloseNow() { return {PeerStep::Close, {}, 0}; }
PeerStep HoldUntilClosed() { return {PeerStep::HoldUntilClosed, {}, 0}; }

// Ten bytes in pieces of 4 become sends of 4, 4 and 2. The piece must be above 0, or the loop
// would not advance.
void SendInPieces(std::vector<PeerStep>& steps, const std::vector<unsigned char>& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        steps.push_back(SendBytes({bytes.begin() + at, bytes.begin() + std::min(at + piece, bytes.size())}));
}

namespace {

// The few calls in which the two systems' sockets differ.
#ifdef _WIN32
using RawSocket = SOCKET;
using AddressLength = int;
constexpr RawSocket kNone = INVALID_SOCKET;

struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { WSACleanup(); }
};

// The function-local static starts Winsock once, on first use, and releases it at exit.
void StartSockets() { static WinsockUser user; }
void CloseRaw(RawSocket s) { closesocket(s); }
void ReceiveTimeLimit(RawSocket s, int ms) {
    DWORD wait = static_cast<DWORD>(ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
}
#else
using RawSocket = int;
using AddressLength = socklen_t;
constexpr RawSocket kNone = -1;

void StartSockets() {}
// shutdown first: on Linux close() alone does not wake the peer's thread blocked in accept.
void CloseRaw(RawSocket s) {
    shutdown(s, SHUT_RDWR);
    close(s);
}
void ReceiveTimeLimit(RawSocket s, int ms) {
    timeval wait{ms / 1000, ms % 1000 * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}
#endif

RawSocket Raw(std::uintptr_t s) { return static_cast<RawSocket>(s); }

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket bound to a free loopback port, and that port.
RawSocket BoundStream(uint16_t& port) {
    StartSockets();
    RawSocket s = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free one; getsockname reads back which.
    sockaddr_in address = Loopback(0);
    AddressLength length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<PeerStep> steps) : steps_(std::move(steps)) {
    RawSocket listener = BoundStream(port_);
    // Listening starts before the thread, so a connect made right after construction can queue
    // even if accept has not run yet.
    listen(listener, 1);
    listener_ = static_cast<std::uintptr_t>(listener);
    thread_ = std::thread([this] { Play(); });
}

LoopbackPeer::~LoopbackPeer() {
    // Closing the listener wakes a Play still waiting in accept. A script already under way is
    // waited for, because Play uses the members.
    CloseRaw(Raw(listener_));
    Join();
}

void LoopbackPeer::Join() {
    if (thread_.joinable()) thread_.join();
}

void LoopbackPeer::Play() {
    RawSocket connection = accept(Raw(listener_), nullptr, nullptr);
    if (connection == kNone) return;
    accepted_ = true;
    int on = 1;
    // Small sends go out at once instead of being held back while an earlier one is
    // unacknowledged.
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A script that goes wrong ends after a generous wait instead of hanging the test.
    ReceiveTimeLimit(connection, 30000);
    char chunk[4096];
    for (const PeerStep& step : steps_) {
        switch (step.kind) {
        case PeerStep::Send:
            send(connection, reinterpret_cast<const char*>(step.bytes.data()), static_cast<int>(step.bytes.size()), 0);
            break;
        case PeerStep::Receive:
            for (int left = step.count; left > 0;) {
                int got = static_cast<int>(recv(connection, chunk, static_cast<std::size_t>(left), 0));
                if (got <= 0) break;
                received_.insert(received_.end(), chunk, chunk + got);
                left -= got;
            }
            break;
        case PeerStep::Pause:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.count));
            break;
        case PeerStep::Close:
            CloseRaw(connection);
            // Leaves the script here, so later steps are not played and the socket is not closed
            // twice.
            return;
        case PeerStep::HoldUntilClosed:
            // Keeps the connection open without sending, until the patcher closes it or the
            // receive time limit passes.
            for (int got; (got = static_cast<int>(recv(connection, chunk, sizeof chunk, 0))) > 0;)
                received_.insert(received_.end(), chunk, chunk + got);
            break;
        }
    }
    CloseRaw(connection);
}

bool ConnectLink(StreamLink& link, uint16_t port) {
    link.SetHost("127.0.0.1");
    link.SetPort(port);
    link.SetSocketType(1);
    link.SetWaitModes(true, true);
    return link.Connect() == 1;
}

uint16_t ClosedPort() {
    uint16_t port = 0;
    // Bound but not listening, then released: the number was free a moment ago, but nothing
    // reserves it afterwards.
    CloseRaw(BoundStream(port));
    return port;
}
