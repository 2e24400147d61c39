// The program's TCP client over Winsock 1.1: one object, one connection to a patch server (or to
// the proxy, which sees exactly the same bytes). Connect, send, receive and disconnect; a network
// failure that cannot be returned ends the program through FatalNetError.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>

class StreamLink {
public:
    static constexpr int kHostNameSize = 100;

    StreamLink() = default;
    ~StreamLink();
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    // A host text longer than kHostNameSize - 1 characters is not cut: a shortened name could name
    // another machine. It is remembered as unusable and the next Connect fails (returns 0), so the
    // server walk moves on as after a refused connection.
    void SetHost(const char* host);
    void SetPort(unsigned short port);
    void SetSocketType(int type);
    void SetWaitModes(bool send, bool receive);

    // 1 when connected, 0 when the attempt was refused or failed. Does not return when Winsock
    // cannot start or the host name cannot be resolved. An object that is already started first
    // releases its earlier socket and Winsock start-up, so a server walk that connects again after a
    // failed attempt leaks nothing.
    int Connect();
    void Send(const void* bytes, int length);
    // At least 1 byte, or 0 in non-blocking mode without receive-wait when nothing waits. A failed
    // or closed connection ends the program, unless the link is being abandoned (below): then 0.
    int Receive(void* buffer, int capacity);
    // Whether bytes (or the connection's end) can be received within timeoutMs; also true once the
    // link is abandoned, so that the Receive that follows returns at once.
    bool WaitForData(uint32_t timeoutMs);
    void Disconnect();

    // A disconnect on purpose while another thread may wait in Receive on this link (the patch
    // loop giving up on a silent server): that Receive returns 0 instead of ending the program.
    // The mark holds until the next Connect.
    void Abandon();
    bool IsAbandoned() const { return abandoned.load(); }

private:
    WSADATA wsaData{};
    sockaddr_in serverAddress{};
    SOCKET socketHandle = INVALID_SOCKET;
    hostent* hostEntry = nullptr;  // owned by Winsock
    char hostName[kHostNameSize] = {};
    unsigned short port = 0;
    int socketType = SOCK_STREAM;
    bool isStarted = false;
    bool waitOnSend = false;
    bool waitOnReceive = false;
    bool hostTooLong = false;
    std::atomic<bool> abandoned{false};
};

extern StreamLink patchLink;

// Sends on patchLink; used by the patch loop for its version and by the download thread.
void SendToPatchServer(const void* bytes, int length);

// Message 85 in an error box owned by the main window, then exit code 233 with the normal
// end-of-program clean-up (patchLink disconnects). Reached from any thread.
[[noreturn]] void FatalNetError();
