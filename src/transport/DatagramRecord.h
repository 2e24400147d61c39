// One message or datagram in flight. Every queue of the endpoint holds pointers to such records;
// whoever takes a record out of a queue owns it, except that a record on a peer's pending list may
// sit in the send queue as well: those references are counted in pendingSends (see below).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Socket.h"
#include "transport/CriticalLock.h"

// Clock value meaning "not scheduled": never due.
constexpr uint32_t kNotScheduled = 0xFFFFFFFF;

struct DatagramRecord {
    DatagramRecord(const sockaddr_in& address, int bufferSize);
    DatagramRecord(const DatagramRecord&) = delete;
    DatagramRecord& operator=(const DatagramRecord&) = delete;

    // Destination of an outgoing record, source of a received one.
    sockaddr_in address;
    // The 12-byte header followed by the payload; zero-filled when made.
    std::unique_ptr<unsigned char[]> buffer;
    // Bytes of buffer in use, header included.
    int32_t length;
    uint32_t resendInterval = 0;
    // When a reliable datagram is next due; a reassembly keeps its deadline here.
    uint32_t nextSendTime = kNotScheduled;
    // Transmissions still allowed after the first (0: unreliable); a reassembly keeps here the
    // number of fragments it still expects.
    int32_t sendsLeft = 0;
    int32_t acknowledged = 0;
    // How many times the record sits in the send queue right now.
    int32_t pendingSends = 0;
    // Guards pendingSends, sendsLeft, acknowledged and nextSendTime of records that the worker
    // and the send thread share.
    CriticalLock lock;
};

// A message as SendTo submits it: the payload copied behind room for the header, which the worker
// fills in when it frames the message. Null, for a message the header's 16-bit length cannot
// describe (more than 65,523 payload bytes), a negative count or negative extra transmissions.
DatagramRecord* NewMessage(const sockaddr_in& destination, const void* payload, int count, uint32_t resendInterval,
                           int32_t extraTransmissions);

// True when a clock value is due at now. Clock values are compared as unsigned differences so that
// the 49.7-day wrap of the millisecond clock neither makes a deadline due early nor late.
inline bool IsDue(uint32_t when, uint32_t now) { return when != kNotScheduled && now - when < 0x80000000u; }

// A clock value delay after now that is never taken for "not scheduled".
inline uint32_t ScheduleAt(uint32_t now, uint32_t delay) {
    const uint32_t when = now + delay;
    return when == kNotScheduled ? when - 1 : when;
}

// The send thread's decision before a transmission: an acknowledged record is only released.
bool WantsTransmission(DatagramRecord* record);

// The send thread's bookkeeping after it took a record from the send queue (and transmitted it if
// wanted): releases the record once the queue holds it no more and nobody wants it again, else
// schedules its next transmission. True when the record was released.
bool FinishTransmission(DatagramRecord* record, uint32_t now);
