// The client through which the patch driver talks to a master server: it owns one
// DatagramEndpoint, sends ELDPackets to the server as reliable messages, and queues the packets
// the server sends back until the driver polls them from its own thread.
#pragma once

#include <cstdint>
#include <string>

#include "packet/ELDPacket.h"
#include "platform/Socket.h"
#include "transport/CriticalLock.h"
#include "transport/DatagramEndpoint.h"
#include "transport/PointerQueue.h"

class MasterLink {
public:
    MasterLink() = default;
    // At program exit: stops a running endpoint first, so that no delivery thread reaches the
    // queue while it goes, then releases the packets nobody polled.
    ~MasterLink();
    MasterLink(const MasterLink&) = delete;
    MasterLink& operator=(const MasterLink&) = delete;

    // A dotted IPv4 address or a host name; used by the next Start.
    void SetServerHost(const char* host);
    void SetServerPort(uint16_t port);

    // Starts the network and an endpoint on any free local port, and finds the server's address.
    // Always true: a server that cannot be found is one that never answers.
    bool Start(ReceiveCallback callback);
    // Scrambles the packet in place and sends it reliably (1,000 ms apart, 5 extra
    // transmissions). The packet stays the caller's.
    void SendPacket(ELDPacket* packet);
    // The oldest packet received and not yet polled, which the caller then owns and deletes.
    // False, with packet untouched, when there is none.
    bool PollPacket(ELDPacket*& packet);
    // Tears the endpoint down (no callback runs after it) and ends the network use of Start;
    // without a Start before it, it does nothing. Packets still queued stay for later polls.
    void Stop();

    // The local port in use, 0 while stopped.
    uint16_t LocalPort() const;

private:
    friend void OnMasterDatagram(sockaddr_in source, const unsigned char* payload, int32_t length);

    DatagramEndpoint* endpoint = nullptr;
    sockaddr_in serverAddress{};
    std::string serverHost;
    uint16_t serverPort = 0;
    // ELDPacket: received, not yet polled, oldest first.
    PointerQueue received;
    CriticalLock receivedLock;
    // False when the host name found no address: nothing is sent and nothing is taken in.
    bool serverKnown = false;
    bool networkStarted = false;
};

extern MasterLink masterLink;

// The receive callback that the driver gives to masterLink.Start: runs on the endpoint's delivery
// thread, keeps only what comes from the master server's address and port, and queues it
// unscrambled for PollPacket.
void OnMasterDatagram(sockaddr_in source, const unsigned char* payload, int32_t length);
