/*
 * Moves datagrams through the endpoint's queues. The receive thread fills incoming, the worker
 * runs the core over incoming and outgoing, the send thread empties sendQueue into the socket, and
 * the delivery thread passes finished messages to the callback. Each loop tests its own run flag,
 * so stopping means clearing the flag and then waking whichever thread is blocked.
 */
#include "transport/EndpointThreads.h"

#include <cstring>

#include "platform/Clock.h"
#include "transport/DatagramEndpoint.h"

namespace {

constexpr uint32_t kQueueWait = 60000;
constexpr int kPassesBetweenSleeps = 5;
constexpr uint32_t kWorkerSleep = 5;

}  // namespace

unsigned ReceiveThread(void* argument) {
    auto& endpoint = *static_cast<DatagramEndpoint*>(argument);
    unsigned char datagram[kLargestDatagram];
    while (endpoint.receiveRunning) {
        sockaddr_in source{};
        // An oversized datagram reads as an error and is dropped like one.
        const int size = endpoint.socket.ReceiveFrom(datagram, sizeof datagram, source);
        // Tested again because the datagram that wakes this thread at shutdown is no message.
        if (!endpoint.receiveRunning) break;
        if (size < DatagramHeader::SIZE) continue;
        auto* record = new DatagramRecord(source, size);
        std::memcpy(record->buffer.get(), datagram, static_cast<size_t>(size));
        // A full queue does not take the record, so it is still owned here and must be freed.
        if (!endpoint.incoming.PushBelow(record, kMostIncoming)) delete record;
    }
    return 0;
}

unsigned SendThread(void* argument) {
    auto& endpoint = *static_cast<DatagramEndpoint*>(argument);
    while (endpoint.sendRunning) {
        void* item;
        // A timeout or a null item only leads back to the test of the run flag.
        if (!endpoint.sendQueue.WaitPop(kQueueWait, item) || item == nullptr) continue;
        auto* record = static_cast<DatagramRecord*>(item);
        if (WantsTransmission(record)) endpoint.socket.SendTo(record->buffer.get(), record->length, record->address);
        // May delete the record, so nothing may touch it afterwards.
        FinishTransmission(record, platform::Ticks());
    }
    return 0;
}

unsigned DeliveryThread(void* argument) {
    auto& endpoint = *static_cast<DatagramEndpoint*>(argument);
    while (endpoint.deliveryRunning) {
        void* item;
        if (!endpoint.delivery.WaitPop(kQueueWait, item) || item == nullptr) continue;
        auto* message = static_cast<DatagramRecord*>(item);
        endpoint.callback(message->address, message->buffer.get() + DatagramHeader::SIZE,
                          message->length - DatagramHeader::SIZE);
        delete message;
    }
    return 0;
}

unsigned WorkerThread(void* argument) {
    auto& endpoint = *static_cast<DatagramEndpoint*>(argument);
    int passes = 0;
    while (endpoint.workerRunning) {
        // Beyond the one message and the one datagram of every pass.
        int moreMessages = endpoint.pace == WorkerPace::WholeQueues ? kMostIncoming - 1 : 0;
        // With WholeQueues a pass takes up to 1 + 1023 = 1024 of each kind; with OnePerPass both
        // extra loops are skipped.
        int moreDatagrams = moreMessages;
        endpoint.core.OutgoingStep(platform::Ticks());
        while (moreMessages-- > 0 && endpoint.core.FrameNext()) continue;
        endpoint.core.IncomingStep(platform::Ticks());
        while (moreDatagrams-- > 0 && endpoint.core.IncomingStep(platform::Ticks())) continue;
        // The worker polls, so this pause after every fifth pass keeps it from occupying a
        // processor while idle.
        if (++passes == kPassesBetweenSleeps) {
            passes = 0;
            platform::SleepMs(kWorkerSleep);
        }
    }
    return 0;
}
