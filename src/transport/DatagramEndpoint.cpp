#include "transport/DatagramEndpoint.h"

#include <cstring>

#include "platform/Network.h"
#include "transport/EndpointThreads.h"

namespace {

constexpr uint32_t kThreadStopWait = 5000;
constexpr uint32_t kWakeInterval = 100;

// Waits for a thread of a stopping endpoint; one that does not end in time is ended forcibly
// (where the platform cannot do that, it waits on: see platform::ForceEndThread).
void StopThread(platform::Thread*& thread) {
    if (thread == nullptr) return;
    if (!platform::WaitThread(thread, kThreadStopWait)) platform::ForceEndThread(thread, 1);
    platform::ReleaseThread(thread);
    thread = nullptr;
}

}  // namespace

DatagramEndpoint::DatagramEndpoint(WorkerPace pace) : core(outgoing, incoming, sendQueue, delivery), pace(pace) {}

DatagramEndpoint::~DatagramEndpoint() {
    EndThreads();
    // The core's destructor releases what is still queued and the per-peer state; then the four
    // lists go, in the reverse of their declaration.
}

bool DatagramEndpoint::Start(ReceiveCallback receiveCallback, uint16_t localPort, const char* localAddressText) {
    socket = platform::Socket::Open(platform::kDatagramSocket);
    if (!socket.IsOpen()) return false;
    std::memset(&localAddress, 0, sizeof localAddress);
    localAddress.sin_family = AF_INET;
    localAddress.sin_port = htons(localPort);
    localAddress.sin_addr.s_addr =
        localAddressText == nullptr ? htonl(INADDR_ANY) : platform::ParseDottedAddress(localAddressText);
    // A text that is no dotted address reads as 255.255.255.255, which some systems would bind.
    if (localAddress.sin_addr.s_addr == platform::kNoAddress || !socket.Bind(localAddress)) {
        socket.Close();
        return false;
    }
    socket.GetName(localAddress);
    callback = receiveCallback;

    receiveThread = platform::StartThread(ReceiveThread, this);
    sendThread = receiveThread ? platform::StartThread(SendThread, this) : nullptr;
    deliveryThread = sendThread ? platform::StartThread(DeliveryThread, this) : nullptr;
    workerThread = deliveryThread ? platform::StartThread(WorkerThread, this) : nullptr;
    if (workerThread == nullptr) {
        // A half-started endpoint would lose messages without a trace; stop what runs and report
        // the failure as for a socket that could not be made.
        EndThreads();
        return false;
    }
    return true;
}

bool DatagramEndpoint::SendTo(sockaddr_in destination, const void* payload, int count, uint32_t resendInterval,
                              int32_t extraTransmissions) {
    DatagramRecord* message = NewMessage(destination, payload, count, resendInterval, extraTransmissions);
    if (message == nullptr) return false;
    // No signal: the worker polls.
    outgoing.Push(message);
    return true;
}

void DatagramEndpoint::EndThreads() {
    receiveRunning = 0;
    sendRunning = 0;
    deliveryRunning = 0;
    workerRunning = 0;
    // The list's event is set by pushing a null item, which the waiting threads skip.
    sendQueue.PushAndSignal(nullptr);
    delivery.PushAndSignal(nullptr);
    StopReceiveThread();
    StopThread(sendThread);
    StopThread(deliveryThread);
    StopThread(workerThread);
    // Closed only now that no thread uses it: a socket closed under a thread blocked on it (or
    // about to send on it) lets that thread go on with a handle the system may already have given
    // to someone else.
    socket.Close();
}

void DatagramEndpoint::StopReceiveThread() {
    if (receiveThread == nullptr) return;
    // A datagram to our own port wakes the blocked receive, on every platform; it is sent again
    // now and then in case a full receive buffer swallowed it.
    sockaddr_in self = localAddress;
    if (self.sin_addr.s_addr == htonl(INADDR_ANY)) self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char wake = 0;
    bool ended = false;
    for (uint32_t waited = 0; !ended && waited < kThreadStopWait; waited += kWakeInterval) {
        socket.SendTo(&wake, 1, self);
        ended = platform::WaitThread(receiveThread, kWakeInterval);
    }
    if (!ended) platform::ForceEndThread(receiveThread, 1);
    platform::ReleaseThread(receiveThread);
    receiveThread = nullptr;
}
