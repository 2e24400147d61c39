#include "transport/ReliabilityCore.h"

#include <cstring>

std::atomic<uint32_t> nextSequence{0};

namespace {

uint32_t SequenceOf(const DatagramRecord& record) { return DatagramHeader::Read(record.buffer.get()).sequence; }

// Takes a due resend under the record's lock, which the send thread holds while it reschedules.
// last is set when this transmission is the record's final one.
bool TakeDueResend(DatagramRecord& record, uint32_t now, bool& last) {
    CriticalLockGuard guard(record.lock);
    if (!IsDue(record.nextSendTime, now)) return false;
    record.nextSendTime = kNotScheduled;
    last = --record.sendsLeft == 0;
    return true;
}

template <typename Item, typename Release>
void ReleaseAll(CursorList& list, Release release) {
    list.ToHead();
    while (list.Next()) {
        Item* item = static_cast<Item*>(list.Current());
        list.RemoveCurrent();
        release(item);
    }
}

}  // namespace

ReliabilityCore::ReliabilityCore(EventList& outgoing, EventList& incoming, EventList& sendQueue, EventList& delivery)
    : outgoing(outgoing), incoming(incoming), sendQueue(sendQueue), delivery(delivery) {}

ReliabilityCore::~ReliabilityCore() {
    ReleaseQueuedRecords();
    while (PeerState* peer = peers.Any()) DropPeer(peer);
}

void ReliabilityCore::ReleaseQueuedRecords() {
    void* item;
    for (EventList* queue : {&outgoing, &incoming, &delivery})
        while (queue->TryPop(item)) delete static_cast<DatagramRecord*>(item);
    // A record in the send queue may also be on a peer's pending list, or sit in the queue twice.
    // The send thread's own rule releases exactly those that nothing else still holds; the rest
    // go with their peer.
    while (sendQueue.TryPop(item))
        if (item != nullptr) FinishTransmission(static_cast<DatagramRecord*>(item), 0);
}

PeerState* ReliabilityCore::FindOrCreatePeer(const sockaddr_in& address, bool ours) {
    if (PeerState* peer = peers.Find(address)) return peer;
    if (peers.Full()) {
        if (PeerState* oldest = peers.OldestQuiet()) DropPeer(oldest);
        else if (!ours) return nullptr;
    }
    return peers.Create(address);
}

void ReliabilityCore::DropPeer(PeerState* peer) {
    reassemblies.Drop(*peer);
    peers.Remove(peer);
    ReleasePeer(peer);
}

void ReliabilityCore::QueueForSending(DatagramRecord* record, bool acknowledge) {
    CriticalLockGuard queueGuard(sendQueue);
    {
        // Marking a record acknowledged and counting its new queue reference must be one step:
        // in between, the send thread finishing a resend of the same record would find it
        // acknowledged and unreferenced, and release it under our hands.
        CriticalLockGuard recordGuard(record->lock);
        if (acknowledge) record->acknowledged = 1;
        ++record->pendingSends;
    }
    sendQueue.PushAndSignal(record);
}

void ReliabilityCore::OutgoingStep(uint32_t now) {
    // Only the peers that have something pending are looked at one by one; a peer that falls quiet
    // here with nothing else to keep it is at the front of the idle order and goes below.
    std::list<PeerState*>& busy = peers.Busy();
    for (auto next = busy.begin(); next != busy.end();) {
        PeerState* peer = *next++;
        ResendDue(*peer, now);
        peers.Update(*peer);
    }
    reassemblies.Expire(now);
    while (PeerState* oldest = peers.OldestQuiet()) {
        if (!IsIdle(*oldest, now)) break;
        DropPeer(oldest);
    }
    FrameNext();
}

bool ReliabilityCore::FrameNext() {
    void* message;
    if (!outgoing.TryPop(message)) return false;
    Frame(static_cast<DatagramRecord*>(message));
    return true;
}

void ReliabilityCore::ResendDue(PeerState& peer, uint32_t now) {
    peer.pending.ToHead();
    while (peer.pending.Next()) {
        auto* record = static_cast<DatagramRecord*>(peer.pending.Current());
        bool last = false;
        if (!TakeDueResend(*record, now, last)) continue;
        // From here the send thread owns the final transmission and releases the record after it.
        if (last) peer.pending.RemoveCurrent();
        QueueForSending(record);
    }
}

bool ReliabilityCore::IsIdle(PeerState& peer, uint32_t now) {
    if (peer.pending.Count() != 0 || peer.reassembly.Count() != 0) return false;
    if (peer.recent.Count() == 0) return true;
    // The newest entry decides, not the oldest: forgetting the peer forgets all its recent
    // sequence numbers, and a resend of a datagram received moments ago would then be delivered
    // a second time.
    peer.recent.ToTail();
    return IsDue(static_cast<RecentEntry*>(peer.recent.Current())->deadline, now);
}

void ReliabilityCore::ReleasePeer(PeerState* peer) {
    ReleaseAll<DatagramRecord>(peer->pending, [](DatagramRecord* record) { delete record; });
    ReleaseAll<RecentEntry>(peer->recent, [](RecentEntry* entry) { delete entry; });
    delete peer;
}

void ReliabilityCore::Frame(DatagramRecord* message) {
    if (message->length > kLargestDatagram) {
        FrameSplit(message);
        return;
    }
    DatagramHeader header;
    header.length = static_cast<uint16_t>(message->length);
    header.sequence = nextSequence.fetch_add(1);
    if (message->sendsLeft > 0) {
        header.flags = DatagramHeader::RELIABLE;
        PeerState* peer = FindOrCreatePeer(message->address, true);
        peer->pending.Append(message);
        peers.Update(*peer);
    }
    header.Write(message->buffer.get());
    QueueForSending(message);
}

void ReliabilityCore::FrameSplit(DatagramRecord* message) {
    const int total = message->length;
    const int count = FragmentCount(total);
    const bool reliable = message->sendsLeft > 0;
    // Reserved at once so that the fragments' numbers follow one another even when another
    // endpoint's worker frames at the same time.
    const uint32_t messageId = nextSequence.fetch_add(static_cast<uint32_t>(count));
    PeerState* peer = reliable ? FindOrCreatePeer(message->address, true) : nullptr;
    for (int index = 0; index < count; ++index) {
        const int bytes = FragmentPayload(total, index);
        auto* fragment = new DatagramRecord(message->address, DatagramHeader::SIZE + bytes);
        fragment->resendInterval = message->resendInterval;
        fragment->sendsLeft = message->sendsLeft;
        std::memcpy(fragment->buffer.get() + DatagramHeader::SIZE,
                    message->buffer.get() + DatagramHeader::SIZE + kPayloadPerDatagram * index, bytes);
        DatagramHeader header;
        header.flags =
            static_cast<uint16_t>(DatagramHeader::FRAGMENT | index | (reliable ? DatagramHeader::RELIABLE : 0));
        header.length = static_cast<uint16_t>(total);
        header.sequence = messageId + static_cast<uint32_t>(index);
        header.messageId = messageId;
        header.Write(fragment->buffer.get());
        if (peer != nullptr) peer->pending.Append(fragment);
        QueueForSending(fragment);
    }
    if (peer != nullptr) peers.Update(*peer);
    delete message;
}

bool ReliabilityCore::IncomingStep(uint32_t now) {
    void* item;
    if (!incoming.TryPop(item)) return false;
    auto* datagram = static_cast<DatagramRecord*>(item);
    // The receive thread lets nothing else through; the check keeps the core safe on its own.
    PeerState* peer = nullptr;
    if (datagram->length >= DatagramHeader::SIZE && datagram->length <= kLargestDatagram)
        peer = FindOrCreatePeer(datagram->address, false);
    if (peer == nullptr) {
        delete datagram;
        return true;
    }
    const DatagramHeader header = DatagramHeader::Read(datagram->buffer.get());
    if (header.flags & DatagramHeader::ACK) {
        TakeAcknowledgement(*peer, header.sequence);
        peers.Update(*peer);
        delete datagram;
        return true;
    }
    // A new fragment that the reassembly limits have no room for is taken as never received: not
    // acknowledged, not remembered, so that a reliable sender's resend brings it again later.
    if ((header.flags & DatagramHeader::FRAGMENT) && !reassemblies.HasRoom(*peer, header, datagram->length) &&
        !IsRecent(*peer, header.sequence)) {
        delete datagram;
        return true;
    }
    // Before the duplicate check: a datagram received again means our acknowledgement was lost.
    if (header.flags & DatagramHeader::RELIABLE) SendAcknowledgement(datagram->address, header.sequence);
    if (SeenRecently(*peer, header.sequence, now)) {
        delete datagram;
        return true;
    }
    peers.Heard(*peer);
    if (header.flags & DatagramHeader::FRAGMENT) {
        if (DatagramRecord* message = reassemblies.Add(*peer, datagram, header, now)) delivery.PushAndSignal(message);
        return true;
    }
    delivery.PushAndSignal(datagram);
    return true;
}

void ReliabilityCore::TakeAcknowledgement(PeerState& peer, uint32_t sequence) {
    peer.pending.ToHead();
    while (peer.pending.Next()) {
        auto* record = static_cast<DatagramRecord*>(peer.pending.Current());
        if (SequenceOf(*record) != sequence) continue;
        peer.pending.RemoveCurrent();
        // Queued once more only so that the send thread, its one releaser, lets it go.
        QueueForSending(record, true);
        return;
    }
}

void ReliabilityCore::SendAcknowledgement(const sockaddr_in& address, uint32_t sequence) {
    auto* ack = new DatagramRecord(address, DatagramHeader::SIZE);
    DatagramHeader header;
    header.flags = DatagramHeader::ACK;
    header.sequence = sequence;
    header.Write(ack->buffer.get());
    QueueForSending(ack);
}

bool ReliabilityCore::IsRecent(PeerState& peer, uint32_t sequence) {
    peer.recent.ToHead();
    while (peer.recent.Next())
        if (static_cast<RecentEntry*>(peer.recent.Current())->sequence == sequence) return true;
    return false;
}

bool ReliabilityCore::SeenRecently(PeerState& peer, uint32_t sequence, uint32_t now) {
    if (IsRecent(peer, sequence)) return true;
    peer.recent.Append(new RecentEntry{sequence, ScheduleAt(now, kRecentLifetime)});
    if (peer.recent.Count() > kMostRecentEntries) {
        peer.recent.ToHead();
        auto* oldest = static_cast<RecentEntry*>(peer.recent.Current());
        peer.recent.RemoveCurrent();
        delete oldest;
    }
    return false;
}
