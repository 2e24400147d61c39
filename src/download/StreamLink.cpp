#include "download/StreamLink.h"

#include "platform/TraceFormat.h"
#include "platform/Clock.h"
#include "platform/Network.h"
#include "platform/Trace.h"

#include <cstdlib>
#include <cstring>

StreamLink::~StreamLink() {
    if (isStarted) Disconnect();
}

void StreamLink::SetHost(const char* host) {
    std::size_t length = std::strlen(host);
    hostTooLong = length >= sizeof hostName;
    if (hostTooLong) length = 0;
    std::memcpy(hostName, host, length);
    hostName[length] = '\0';
}

void StreamLink::SetPort(unsigned short value) { port = value; }
void StreamLink::SetSocketType(int type) { socketType = type; }

void StreamLink::SetWaitModes(bool send, bool receive) {
    waitOnSend = send;
    waitOnReceive = receive;
}

int StreamLink::Connect() {
    if (isStarted) Disconnect();
    isStarted = true;
    abandoned = false;
    if (platform::NetStartup() != 0) {
        platform::Trace("Error 3\r\n");
        EndFatally();
    }
    socketHandle = platform::Socket::Open(socketType);
    std::memset(&serverAddress, 0, sizeof serverAddress);
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_port = htons(port);

    // An empty name would be looked up as this machine itself.
    if (hostTooLong || hostName[0] == '\0') return 0;
    uint32_t address = 0;
    switch (platform::FindHostAddress(hostName, address)) {
    case platform::HostLookup::Found:
        break;
    // Connecting to the "none" value would only try the broadcast address.
    case platform::HostLookup::NotDotted:
        return 0;
    case platform::HostLookup::NotFound:
        platform::Trace("Error 4\r\n");
        EndFatally();
    }
    serverAddress.sin_addr.s_addr = address;
    if (!socketHandle.Connect(serverAddress)) return 0;
    if (!(waitOnSend && waitOnReceive)) socketHandle.SetNonBlocking();
    return 1;
}

void StreamLink::Send(const void* bytes, int length) {
    // Winsock may refuse a null buffer even for zero bytes; the empty send is the pacing step.
    static const char nothing = 0;
    const char* data = bytes != nullptr ? static_cast<const char*>(bytes) : &nothing;
    bool again;
    do {
        int sent = socketHandle.Send(data, length);
        int error = platform::LastSocketError();
        if (sent < 0 && !platform::WouldBlock(error)) platform::Trace("Error !!!!!!!!!!!!!!!!!!!!!!!!");
        platform::TraceFormat("Byte send [%d] - [%d]\r\n", sent, error);
        platform::Trace("Sending ");
        for (int i = 0; i < sent; ++i)
            platform::TraceFormat("[%d] ", static_cast<int>(static_cast<signed char>(data[i])));
        again = sent < 0 && platform::WouldBlock(error) && waitOnSend;
    } while (again);
    // The pause also paces the download: the download thread sends after every chunk.
    platform::SleepMs(10);
    platform::Trace("Send Packet!\r\n");
}

int StreamLink::Receive(void* buffer, int capacity) {
    for (;;) {
        int received = socketHandle.Receive(buffer, capacity);
        if (received > 0) return received;
        int error = platform::LastSocketError();
        if (received == 0 || !platform::WouldBlock(error)) {
            if (abandoned) return 0;
            if (received == 0) {
                platform::TraceFormat("Error # [%d]\r\n", error);
                platform::Trace("Error 2\r\n");
            } else {
                platform::Trace("Error 1\r\n");
            }
            EndFatally();
        }
        if (!waitOnReceive) return 0;
    }
}

bool StreamLink::WaitForData(uint32_t timeoutMs) {
    // An error shows in the receive that follows, which ends the program as it always does.
    return socketHandle.WaitReadable(timeoutMs) || abandoned;
}

void StreamLink::Disconnect() {
    if (!isStarted) return;
    isStarted = false;
    socketHandle.ShutdownSend();
    socketHandle.Close();
    platform::NetCleanup();
}

void StreamLink::Abandon() {
    abandoned = true;
    // Wakes a thread that waits in Receive. The socket's last release and the network's clean-up
    // wait for the next Disconnect or Connect, which come once that thread has ended.
    socketHandle.ShutdownSend();
    socketHandle.Abort();
}

void StreamLink::EndFatally() const {
    fatalExit();
    // The fatal exit given must not return; should it, no step may go on over a failed link.
    std::abort();
}
