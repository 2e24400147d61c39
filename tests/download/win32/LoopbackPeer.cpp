#include "LoopbackPeer.h"

#include "download/win32/StreamLink.h"

#include <windows.h>

#include <algorithm>

PeerStep SendBytes(std::vector<unsigned char> bytes) { return {PeerStep::Send, std::move(bytes), 0}; }
PeerStep ReceiveBytes(int count) { return {PeerStep::Receive, {}, count}; }
PeerStep PauseMs(int ms) { return {PeerStep::Pause, {}, ms}; }
PeerStep CloseNow() { return {PeerStep::Close, {}, 0}; }
PeerStep HoldUntilClosed() { return {PeerStep::HoldUntilClosed, {}, 0}; }

// The last piece holds the remainder: 10 bytes in pieces of 4 become sends of 4, 4 and 2. A piece
// of zero would never advance, so it must be at least 1.
void SendInPieces(std::vector<PeerStep>& steps, const std::vector<unsigned char>& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        steps.push_back(SendBytes({bytes.begin() + at, bytes.begin() + std::min(at + piece, bytes.size())}));
}

namespace {

struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { WSACleanup(); }
};

// The local static starts Winsock at the first call and holds it until the process ends; a socket
// cannot be made before that.
WinsockUser& Winsock() {
    static WinsockUser user;
    return user;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<PeerStep> steps) : steps_(std::move(steps)) {
    Winsock();
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Play(); });
}

LoopbackPeer::~LoopbackPeer() {
    // Closing the listener makes a pending accept fail, so a thread that no one connected to
    // returns and Join does not wait for ever.
    closesocket(listener_);
    Join();
}

void LoopbackPeer::Join() {
    if (thread_.joinable()) thread_.join();
}

void LoopbackPeer::Play() {
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    accepted_ = true;
    BOOL on = TRUE;
    // Without this, Nagle's algorithm could hold back a small Send step and merge it with the
    // next.
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A script that goes wrong ends after a generous wait instead of hanging the test.
    DWORD wait = 30000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    char chunk[4096];
    for (const PeerStep& step : steps_) {
        switch (step.kind) {
        case PeerStep::Send:
            send(connection, reinterpret_cast<const char*>(step.bytes.data()), static_cast<int>(step.bytes.size()), 0);
            break;
        case PeerStep::Receive:
            for (int left = step.count; left > 0;) {
                int got = recv(connection, chunk, left, 0);
                if (got <= 0) break;
                received_.insert(received_.end(), chunk, chunk + got);
                left -= got;
            }
            break;
        case PeerStep::Pause:
            Sleep(static_cast<DWORD>(step.count));
            break;
        case PeerStep::Close:
            closesocket(connection);
            return;
        // recv gives 0 once the client closes and a negative value on an error or the 30-second
        // limit; both end the step.
        case PeerStep::HoldUntilClosed:
            for (int got; (got = recv(connection, chunk, sizeof chunk, 0)) > 0;)
                received_.insert(received_.end(), chunk, chunk + got);
            break;
        }
    }
    closesocket(connection);
}

bool ConnectPatchLink(uint16_t port) {
    patchLink.SetHost("127.0.0.1");
    patchLink.SetPort(port);
    patchLink.SetSocketType(1);
    patchLink.SetWaitModes(true, true);
    return patchLink.Connect() == 1;
}

uint16_t ClosedPort() {
    Winsock();
    // Bound but never listened on, so a connection to this port is refused as long as nothing else
    // takes it.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}
