#include "download/win32/StreamLink.h"

#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "state/ProcessExit.h"
#include "platform/Platform.h"
#include "platform/TraceFormat.h"
#include "ui/Application.h"

#include <windows.h>

#include <cctype>
#include <cstring>

StreamLink patchLink;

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
    if (WSAStartup(MAKEWORD(1, 1), &wsaData) != 0) {
        platform::Trace("Error 3\r\n");
        FatalNetError();
    }
    socketHandle = socket(AF_INET, socketType, 0);
    std::memset(&serverAddress, 0, sizeof serverAddress);
    serverAddress.sin_family = AF_INET;
    serverAddress.sin_port = htons(port);

    // An empty name would be looked up as this machine itself.
    if (hostTooLong || hostName[0] == '\0') return 0;
    if (std::isdigit(static_cast<unsigned char>(hostName[0]))) {
        serverAddress.sin_addr.s_addr = inet_addr(hostName);
        // Not a dotted address: connecting to the "none" value would only try the broadcast address.
        if (serverAddress.sin_addr.s_addr == INADDR_NONE) return 0;
    } else {
        hostEntry = gethostbyname(hostName);
        // Only an IPv4 entry fits the address; anything else counts as a name that cannot be resolved.
        if (hostEntry == nullptr || hostEntry->h_addrtype != AF_INET ||
            hostEntry->h_length != static_cast<int>(sizeof serverAddress.sin_addr) ||
            hostEntry->h_addr_list[0] == nullptr) {
            platform::Trace("Error 4\r\n");
            FatalNetError();
        }
        std::memcpy(&serverAddress.sin_addr, hostEntry->h_addr_list[0], sizeof serverAddress.sin_addr);
    }
    if (connect(socketHandle, reinterpret_cast<const sockaddr*>(&serverAddress), sizeof serverAddress) != 0)
        return 0;
    if (!(waitOnSend && waitOnReceive)) {
        u_long nonBlocking = 1;
        ioctlsocket(socketHandle, FIONBIO, &nonBlocking);
    }
    return 1;
}

void StreamLink::Send(const void* bytes, int length) {
    // Winsock may refuse a null buffer even for zero bytes; the empty send is the pacing step.
    static const char nothing = 0;
    const char* data = bytes != nullptr ? static_cast<const char*>(bytes) : &nothing;
    bool again;
    do {
        int sent = send(socketHandle, data, length, 0);
        int error = WSAGetLastError();
        if (sent == SOCKET_ERROR && error != WSAEWOULDBLOCK) platform::Trace("Error !!!!!!!!!!!!!!!!!!!!!!!!");
        platform::TraceFormat("Byte send [%d] - [%d]\r\n", sent, error);
        platform::Trace("Sending ");
        for (int i = 0; i < sent; ++i)
            platform::TraceFormat("[%d] ", static_cast<int>(static_cast<signed char>(data[i])));
        again = sent == SOCKET_ERROR && error == WSAEWOULDBLOCK && waitOnSend;
    } while (again);
    // The pause also paces the download: the download thread sends after every chunk.
    Sleep(10);
    platform::Trace("Send Packet!\r\n");
}

int StreamLink::Receive(void* buffer, int capacity) {
    for (;;) {
        int received = recv(socketHandle, static_cast<char*>(buffer), capacity, 0);
        if (received > 0) return received;
        int error = WSAGetLastError();
        if (received == 0 || error != WSAEWOULDBLOCK) {
            if (abandoned) return 0;
            if (received == 0) {
                platform::TraceFormat("Error # [%d]\r\n", error);
                platform::Trace("Error 2\r\n");
            } else {
                platform::Trace("Error 1\r\n");
            }
            FatalNetError();
        }
        if (!waitOnReceive) return 0;
    }
}

bool StreamLink::WaitForData(uint32_t timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socketHandle, &readable);
    timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
    // An error shows in the receive that follows, which ends the program as it always does.
    return select(0, &readable, nullptr, nullptr, &limit) != 0 || abandoned;
}

void StreamLink::Disconnect() {
    if (!isStarted) return;
    isStarted = false;
    shutdown(socketHandle, 1);
    // The handle keeps its old value: a thread still in Receive reads it while this runs.
    closesocket(socketHandle);
    WSACleanup();
}

void StreamLink::Abandon() {
    abandoned = true;
    // Closing the socket wakes a thread that waits in recv on it.
    Disconnect();
}

void SendToPatchServer(const void* bytes, int length) { patchLink.Send(bytes, length); }

void FatalNetError() {
    platform::TraceFormat("%d", WSAGetLastError());
    // Both threads can meet a fatal failure at once; the process ends only once, the other waits.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) Sleep(INFINITE);
    }
    HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    MessageBoxA(owner, messageTable.Copy(kNoServerMessage).c_str(), "Error Message", MB_ICONHAND);
    EndProcess(ExitCode::NoPatchServer, MessageTableAtEnd::LeftOpen);
}
