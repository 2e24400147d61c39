#include "transport/MasterLink.h"

#include <cstring>
#include <memory>

#include "platform/Network.h"
#include "platform/Trace.h"

MasterLink masterLink;

namespace {

constexpr uint32_t kResendInterval = 1000;
constexpr int32_t kExtraTransmissions = 5;

// A packet made from a received message. SetBuffer only borrows the bytes it reads from, so the
// packet keeps its own copy of them and releases it with itself.
class ReceivedPacket : public ELDPacket {
public:
    ReceivedPacket(const unsigned char* payload, int32_t length) : bytes(new unsigned char[length > 0 ? length : 1]) {
        if (length > 0) std::memcpy(bytes.get(), payload, static_cast<size_t>(length));
        SetBuffer(bytes.get(), length);
    }

private:
    std::unique_ptr<unsigned char[]> bytes;
};

}  // namespace

MasterLink::~MasterLink() {
    if (endpoint != nullptr) Stop();
    void* packet;
    while (received.Pop(packet)) delete static_cast<ELDPacket*>(packet);
}

void MasterLink::SetServerHost(const char* host) { serverHost = host != nullptr ? host : ""; }

void MasterLink::SetServerPort(uint16_t port) { serverPort = port; }

bool MasterLink::Start(ReceiveCallback callback) {
    endpoint = new DatagramEndpoint;
    networkStarted = platform::NetStartup() == 0;
    // The server's address is complete before the endpoint's threads start, so the delivery
    // thread never reads it half written.
    std::memset(&serverAddress, 0, sizeof serverAddress);
    serverAddress.sin_family = AF_INET;
    uint32_t address = 0;
    // A name may give the broadcast address, which is no server either.
    serverKnown = platform::FindHostAddress(serverHost.c_str(), address) == platform::HostLookup::Found &&
                  address != platform::kNoAddress;
    serverAddress.sin_addr.s_addr = serverKnown ? address : 0;
    serverAddress.sin_port = htons(serverPort);
    endpoint->Start(callback, 0, nullptr);
    return true;
}

void MasterLink::SendPacket(ELDPacket* packet) {
    packet->EncryptPacket();
    unsigned char* bytes;
    int count;
    packet->GetBuffer(bytes, count);
    platform::Trace("Send Packet!\r\n");
    // Without a server address the request would go to 0.0.0.0, which some systems deliver to
    // this very machine.
    if (endpoint != nullptr && serverKnown)
        endpoint->SendTo(serverAddress, bytes, count, kResendInterval, kExtraTransmissions);
}

bool MasterLink::PollPacket(ELDPacket*& packet) {
    CriticalLockGuard guard(receivedLock);
    void* oldest;
    if (!received.Pop(oldest)) return false;
    packet = static_cast<ELDPacket*>(oldest);
    return true;
}

void MasterLink::Stop() {
    if (endpoint != nullptr) {
        delete endpoint;
        endpoint = nullptr;
    }
    // Only a clean-up that pairs with a start of ours: the network's use count is shared by the
    // whole process, and a clean-up without its start would end another user's (the stream
    // connection's) network use under its feet.
    if (networkStarted) platform::NetCleanup();
    networkStarted = false;
}

uint16_t MasterLink::LocalPort() const { return endpoint != nullptr ? ntohs(endpoint->LocalAddress().sin_port) : 0; }

void OnMasterDatagram(sockaddr_in source, const unsigned char* payload, int32_t length) {
    const sockaddr_in& server = masterLink.serverAddress;
    if (!masterLink.serverKnown || source.sin_addr.s_addr != server.sin_addr.s_addr ||
        source.sin_port != server.sin_port)
        return;
    auto* packet = new ReceivedPacket(payload, length);
    // The checksum result is not judged here: the driver judges a packet by its id.
    packet->DecryptPacket();
    CriticalLockGuard guard(masterLink.receivedLock);
    masterLink.received.Push(packet);
}
