// The program's TCP client: one object, one connection to a patch server (or to the proxy, which
// sees exactly the same bytes). Connect, send, receive and disconnect; a network failure that
// cannot be returned ends the program through the fatal exit the object is made with.
#pragma once

#include "platform/Socket.h"

#include <atomic>
#include <cstdint>

class StreamLink {
public:
    static constexpr int kHostNameSize = 100;

    // Ends the program (message 85, exit 233 in the patcher: FatalNetError); must not return.
    using FatalExit = void (*)();

    explicit StreamLink(FatalExit fatalExit) : fatalExit(fatalExit) {}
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

    // 1 when connected, 0 when the attempt was refused or failed. Does not return when the network
    // cannot start or the host name cannot be resolved. An object that is already started first
    // releases its earlier socket and network start-up, so a server walk that connects again after
    // a failed attempt leaks nothing.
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
    // The mark holds until the next Connect; Disconnect or Connect releases the rest once that
    // thread has ended.
    void Abandon();
    bool IsAbandoned() const { return abandoned.load(); }

private:
    [[noreturn]] void EndFatally() const;

    const FatalExit fatalExit;
    sockaddr_in serverAddress{};
    // Aborted by Abandon while another thread may still be in Receive on it, which then returns.
    platform::Socket socketHandle;
    char hostName[kHostNameSize] = {};
    unsigned short port = 0;
    int socketType = platform::kStreamSocket;
    bool isStarted = false;
    bool waitOnSend = false;
    bool waitOnReceive = false;
    bool hostTooLong = false;
    std::atomic<bool> abandoned{false};
};
