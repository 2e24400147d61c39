// Arbitrary datagrams from a few source addresses, fed to the worker's incoming step with the
// clock moving on between them, so that reassembly, duplicate suppression, acknowledgements and
// the expiries all meet hostile input.
//
// Input: a series of [control byte][size, 2 bytes little-endian][bytes]. Control bits 0-1 pick
// the source (of three), bits 2-7 advance the clock by that many half-seconds first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "transport/DatagramRecord.h"
#include "transport/EventList.h"
#include "transport/ReliabilityCore.h"

namespace {

sockaddr_in Source(int index) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(7000 + index));
    address.sin_addr.s_addr = htonl(0x0A000001 + static_cast<uint32_t>(index % 2));
    return address;
}

void Drain(EventList& sendQueue, EventList& delivery, uint32_t now) {
    void* item;
    while (sendQueue.TryPop(item)) FinishTransmission(static_cast<DatagramRecord*>(item), now);
    while (delivery.TryPop(item)) {
        auto* message = static_cast<DatagramRecord*>(item);
        if (message->length < DatagramHeader::SIZE || message->length > kLargestMessage) std::abort();
        delete message;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EventList outgoing, incoming, sendQueue, delivery;
    {
        ReliabilityCore core(outgoing, incoming, sendQueue, delivery);
        uint32_t now = 0xFFFF0000u;  // the clock wraps during longer inputs
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t control = data[at];
            int length = (data[at + 1] | data[at + 2] << 8) % (kLargestDatagram + 1);
            at += 3;
            if (static_cast<size_t>(length) > size - at) length = static_cast<int>(size - at);
            now += static_cast<uint32_t>(control >> 2) * 500;
            auto* datagram = new DatagramRecord(Source(control & 3), length);
            if (length > 0) std::memcpy(datagram->buffer.get(), data + at, static_cast<size_t>(length));
            at += static_cast<size_t>(length);
            incoming.Push(datagram);
            core.OutgoingStep(now);
            core.IncomingStep(now);
            Drain(sendQueue, delivery, now);
        }
        core.OutgoingStep(now + 20000);
        Drain(sendQueue, delivery, now + 20000);
    }
    return 0;
}
