/*
 * Builds outgoing records and decides, each time one leaves the send queue, whether it is freed or
 * scheduled again.
 */
#include "transport/DatagramRecord.h"

#include <cstring>

#include "transport/DatagramHeader.h"

DatagramRecord::DatagramRecord(const sockaddr_in& address, int bufferSize)
    : address(address), buffer(new unsigned char[bufferSize]()), length(bufferSize) {}

DatagramRecord* NewMessage(const sockaddr_in& destination, const void* payload, int count, uint32_t resendInterval,
                           int32_t extraTransmissions) {
    if (count < 0 || count > kLargestPayload || extraTransmissions < 0) return nullptr;
    auto* message = new DatagramRecord(destination, DatagramHeader::SIZE + count);
    if (count > 0) std::memcpy(message->buffer.get() + DatagramHeader::SIZE, payload, static_cast<size_t>(count));
    message->resendInterval = resendInterval;
    message->sendsLeft = extraTransmissions;
    return message;
}

bool WantsTransmission(DatagramRecord* record) {
    CriticalLockGuard guard(record->lock);
    return !record->acknowledged;
}

bool FinishTransmission(DatagramRecord* record, uint32_t now) {
    record->lock.Lock();
    --record->pendingSends;
    // A record queued twice has pendingSends 2: the first call lowers it to 1 and must keep the
    // record, the second may free it.
    if ((record->sendsLeft == 0 || record->acknowledged) && record->pendingSends == 0) {
        // The lock is part of the record, so it is released before the delete; a scope guard would
        // unlock freed memory.
        record->lock.Unlock();
        delete record;
        return true;
    }
    record->nextSendTime = ScheduleAt(now, record->resendInterval);
    record->lock.Unlock();
    return false;
}
