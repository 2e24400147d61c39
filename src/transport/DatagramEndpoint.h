// One UDP socket with four threads around it: the receive thread reads datagrams, the worker runs
// the reliability protocol over them (ReliabilityCore), the send thread transmits, and the delivery
// thread hands each complete message to the callback. The owner submits whole messages with SendTo
// from its own thread and learns nothing about their fate: a message arrives once or is lost.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Socket.h"
#include "platform/Threads.h"
#include "transport/EventList.h"
#include "transport/ReliabilityCore.h"

// Called on the delivery thread, one message at a time. The bytes are valid only during the call.
using ReceiveCallback = void (*)(sockaddr_in source, const unsigned char* payload, int32_t length);

// Received datagrams waiting for the worker; beyond this the receive thread drops them. Room for a
// burst of the largest messages (65 fragments each) and their acknowledgements, about 1 MB at most.
constexpr int kMostIncoming = 1024;

// How much the worker takes on each pass. OnePerPass: one submitted message and one received
// datagram, as the patcher's endpoint works. WholeQueues: everything waiting (up to kMostIncoming
// of each), for a server that many peers talk to at once.
enum class WorkerPace { OnePerPass, WholeQueues };

class DatagramEndpoint {
public:
    // Touches no socket, so it may run before the network is started.
    explicit DatagramEndpoint(WorkerPace pace = WorkerPace::OnePerPass);
    // Stops the threads (5,000 ms each, then forcibly), closes the socket, and releases every
    // record and all per-peer state.
    ~DatagramEndpoint();
    DatagramEndpoint(const DatagramEndpoint&) = delete;
    DatagramEndpoint& operator=(const DatagramEndpoint&) = delete;

    // Binds localPort (0: any free port) on localAddressText (a dotted address, or null: all
    // interfaces) and starts the threads. False leaves the endpoint without socket and threads.
    bool Start(ReceiveCallback callback, uint16_t localPort, const char* localAddressText);

    // Queues a copy of the payload for destination; extraTransmissions 0 sends it once, more makes
    // it reliable: resent every resendInterval ms until acknowledged, at most that many times.
    // False, with nothing sent, for a message the 16-bit length field cannot hold (more than
    // 65,523 payload bytes) or a negative count.
    bool SendTo(sockaddr_in destination, const void* payload, int count, uint32_t resendInterval,
                int32_t extraTransmissions);

    // After Start: the address and port actually bound.
    const sockaddr_in& LocalAddress() const { return localAddress; }

private:
    friend unsigned ReceiveThread(void* endpoint);
    friend unsigned SendThread(void* endpoint);
    friend unsigned DeliveryThread(void* endpoint);
    friend unsigned WorkerThread(void* endpoint);

    void EndThreads();
    void StopReceiveThread();

    platform::Socket socket;
    sockaddr_in localAddress{};
    platform::Thread* receiveThread = nullptr;
    platform::Thread* sendThread = nullptr;
    platform::Thread* workerThread = nullptr;
    platform::Thread* deliveryThread = nullptr;
    // Declared in this order so that destruction releases the peer table (inside the core) first,
    // then delivery, sendQueue, incoming and outgoing.
    EventList outgoing;
    EventList incoming;
    EventList sendQueue;
    EventList delivery;
    ReliabilityCore core;
    const WorkerPace pace;
    ReceiveCallback callback = nullptr;
    std::atomic<int32_t> deliveryRunning{1};
    std::atomic<int32_t> workerRunning{1};
    std::atomic<int32_t> receiveRunning{1};
    std::atomic<int32_t> sendRunning{1};
};
