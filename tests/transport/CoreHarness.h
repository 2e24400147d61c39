// Runs a ReliabilityCore on virtual time: each Pass is one worker pass at `now`, followed by what
// the send and delivery threads would do with the queues. Transmissions and deliveries are kept
// for the test to look at; nothing touches a socket or the clock.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/DatagramRecord.h"
#include "transport/EventList.h"
#include "transport/ReliabilityCore.h"
#include "WireBytes.h"

struct Transmission {
    sockaddr_in to;
    Bytes datagram;
    uint32_t at;
};

struct Delivery {
    sockaddr_in from;
    Bytes payload;
};

class CoreHarness {
public:
    void Submit(const sockaddr_in& to, const Bytes& payload, uint32_t resendInterval, int32_t extraTransmissions) {
        outgoing.Push(
            NewMessage(to, payload.data(), static_cast<int>(payload.size()), resendInterval, extraTransmissions));
    }

    void Receive(const sockaddr_in& from, const Bytes& datagram) {
        auto* record = new DatagramRecord(from, static_cast<int>(datagram.size()));
        if (!datagram.empty()) std::memcpy(record->buffer.get(), datagram.data(), datagram.size());
        incoming.Push(record);
    }

    void Pass() {
        core.OutgoingStep(now);
        core.IncomingStep(now);
        void* item;
        while (sendQueue.TryPop(item)) {
            auto* record = static_cast<DatagramRecord*>(item);
            if (WantsTransmission(record))
                sent.push_back(
                    {record->address, Bytes(record->buffer.get(), record->buffer.get() + record->length), now});
            FinishTransmission(record, now);
        }
        while (delivery.TryPop(item)) {
            auto* record = static_cast<DatagramRecord*>(item);
            delivered.push_back({record->address, Bytes(record->buffer.get() + DatagramHeader::SIZE,
                                                        record->buffer.get() + record->length)});
            delete record;
        }
    }

    // Passes every millisecond up to and including end.
    void RunUntil(uint32_t end) {
        for (; now != end; ++now) Pass();
        Pass();
    }

    // Passes until nothing is left to frame or to take in.
    void Settle() {
        while (outgoing.Size() > 0 || incoming.Size() > 0) Pass();
    }

    uint32_t now = 0;
    std::vector<Transmission> sent;
    std::vector<Delivery> delivered;
    EventList outgoing;
    EventList incoming;
    EventList sendQueue;
    EventList delivery;
    // After the lists: destroyed first, it releases what they still hold.
    ReliabilityCore core{outgoing, incoming, sendQueue, delivery};
};
