#include "transport/ReliabilityCore.h"

#include <cstring>

std::atomic<uint32_t> nextSequence{0};

namespace {

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

uint32_t SequenceOf(const DatagramRecord& record)
{
    return DatagramHeader::Read(record.buffer.get()).sequence;
}

// Takes a due resend under the record's lock, which the send thread holds while it reschedules.
// last is set when this transmission is the record's final one.
bool TakeDueResend(DatagramRecord& record, uint32_t now, bool& last)
{
    CriticalLockGuard guard(record.lock);
    if (!IsDue(record.nextSendTime, now))
        return false;
    record.nextSendTime = kNotScheduled;
    last = --record.sendsLeft == 0;
    return true;
}

template <typename Item, typename Release>
void ReleaseAll(CursorList& list, Release release)
{
    list.ToHead();
    while (list.Next()) {
        Item* item = static_cast<Item*>(list.Current());
        list.RemoveCurrent();
        release(item);
    }
}

}  // namespace

ReliabilityCore::ReliabilityCore(EventList& outgoing, EventList& incoming, EventList& sendQueue,
                                 EventList& delivery)
    : outgoing(outgoing), incoming(incoming), sendQueue(sendQueue), delivery(delivery)
{
}

ReliabilityCore::~ReliabilityCore()
{
    ReleaseQueuedRecords();
    ReleaseAll<PeerState>(peers, ReleasePeer);
}

void ReliabilityCore::ReleaseQueuedRecords()
{
    void* item;
    for (EventList* queue : {&outgoing, &incoming, &delivery})
        while (queue->TryPop(item))
            delete static_cast<DatagramRecord*>(item);
    // A record in the send queue may also be on a peer's pending list, or sit in the queue twice.
    // The send thread's own rule releases exactly those that nothing else still holds; the rest
    // go with their peer.
    while (sendQueue.TryPop(item))
        if (item != nullptr)
            FinishTransmission(static_cast<DatagramRecord*>(item), 0);
}

PeerState* ReliabilityCore::FindOrCreatePeer(const sockaddr_in& address)
{
    peers.ToHead();
    while (peers.Next()) {
        auto* peer = static_cast<PeerState*>(peers.Current());
        if (SameAddress(peer->address, address))
            return peer;
    }
    auto* peer = new PeerState(address);
    peers.Append(peer);
    return peer;
}

void ReliabilityCore::QueueForSending(DatagramRecord* record, bool acknowledge)
{
    CriticalLockGuard queueGuard(sendQueue);
    {
        // Marking a record acknowledged and counting its new queue reference must be one step:
        // in between, the send thread finishing a resend of the same record would find it
        // acknowledged and unreferenced, and release it under our hands.
        CriticalLockGuard recordGuard(record->lock);
        if (acknowledge)
            record->acknowledged = 1;
        ++record->pendingSends;
    }
    sendQueue.PushAndSignal(record);
}

void ReliabilityCore::OutgoingStep(uint32_t now)
{
    peers.ToHead();
    while (peers.Next()) {
        auto* peer = static_cast<PeerState*>(peers.Current());
        ResendDue(*peer, now);
        ExpireReassemblies(*peer, now);
        if (IsIdle(*peer, now)) {
            peers.RemoveCurrent();
            ReleasePeer(peer);
        }
    }
    void* message;
    if (outgoing.TryPop(message))
        Frame(static_cast<DatagramRecord*>(message));
}

void ReliabilityCore::ResendDue(PeerState& peer, uint32_t now)
{
    peer.pending.ToHead();
    while (peer.pending.Next()) {
        auto* record = static_cast<DatagramRecord*>(peer.pending.Current());
        bool last = false;
        if (!TakeDueResend(*record, now, last))
            continue;
        // From here the send thread owns the final transmission and releases the record after it.
        if (last)
            peer.pending.RemoveCurrent();
        QueueForSending(record);
    }
}

void ReliabilityCore::ExpireReassemblies(PeerState& peer, uint32_t now)
{
    peer.reassembly.ToHead();
    while (peer.reassembly.Next()) {
        auto* reassembly = static_cast<Reassembly*>(peer.reassembly.Current());
        if (!IsDue(reassembly->record->nextSendTime, now))
            continue;
        peer.reassembly.RemoveCurrent();
        delete reassembly->record;
        delete reassembly;
    }
}

bool ReliabilityCore::IsIdle(PeerState& peer, uint32_t now)
{
    if (peer.pending.Count() != 0 || peer.reassembly.Count() != 0)
        return false;
    if (peer.recent.Count() == 0)
        return true;
    // The newest entry decides, not the oldest: forgetting the peer forgets all its recent
    // sequence numbers, and a resend of a datagram received moments ago would then be delivered
    // a second time.
    peer.recent.ToTail();
    return IsDue(static_cast<RecentEntry*>(peer.recent.Current())->deadline, now);
}

void ReliabilityCore::ReleasePeer(PeerState* peer)
{
    ReleaseAll<DatagramRecord>(peer->pending, [](DatagramRecord* record) { delete record; });
    ReleaseAll<Reassembly>(peer->reassembly, [](Reassembly* reassembly) {
        delete reassembly->record;
        delete reassembly;
    });
    ReleaseAll<RecentEntry>(peer->recent, [](RecentEntry* entry) { delete entry; });
    delete peer;
}

void ReliabilityCore::Frame(DatagramRecord* message)
{
    if (message->length > kLargestDatagram) {
        FrameSplit(message);
        return;
    }
    DatagramHeader header;
    header.length = static_cast<uint16_t>(message->length);
    header.sequence = nextSequence.fetch_add(1);
    if (message->sendsLeft > 0) {
        header.flags = DatagramHeader::RELIABLE;
        FindOrCreatePeer(message->address)->pending.Append(message);
    }
    header.Write(message->buffer.get());
    QueueForSending(message);
}

void ReliabilityCore::FrameSplit(DatagramRecord* message)
{
    const int total = message->length;
    const int count = FragmentCount(total);
    const bool reliable = message->sendsLeft > 0;
    // Reserved at once so that the fragments' numbers follow one another even when another
    // endpoint's worker frames at the same time.
    const uint32_t messageId = nextSequence.fetch_add(static_cast<uint32_t>(count));
    PeerState* peer = reliable ? FindOrCreatePeer(message->address) : nullptr;
    for (int index = 0; index < count; ++index) {
        const int bytes = FragmentPayload(total, index);
        auto* fragment = new DatagramRecord(message->address, DatagramHeader::SIZE + bytes);
        fragment->resendInterval = message->resendInterval;
        fragment->sendsLeft = message->sendsLeft;
        std::memcpy(fragment->buffer.get() + DatagramHeader::SIZE,
                    message->buffer.get() + DatagramHeader::SIZE + kPayloadPerDatagram * index, bytes);
        DatagramHeader header;
        header.flags = static_cast<uint16_t>(DatagramHeader::FRAGMENT | index | (reliable ? DatagramHeader::RELIABLE : 0));
        header.length = static_cast<uint16_t>(total);
        header.sequence = messageId + static_cast<uint32_t>(index);
        header.messageId = messageId;
        header.Write(fragment->buffer.get());
        if (peer != nullptr)
            peer->pending.Append(fragment);
        QueueForSending(fragment);
    }
    delete message;
}

void ReliabilityCore::IncomingStep(uint32_t now)
{
    void* item;
    if (!incoming.TryPop(item))
        return;
    auto* datagram = static_cast<DatagramRecord*>(item);
    // The receive thread lets nothing else through; the check keeps the core safe on its own.
    if (datagram->length < DatagramHeader::SIZE || datagram->length > kLargestDatagram) {
        delete datagram;
        return;
    }
    PeerState* peer = FindOrCreatePeer(datagram->address);
    const DatagramHeader header = DatagramHeader::Read(datagram->buffer.get());
    if (header.flags & DatagramHeader::ACK) {
        TakeAcknowledgement(*peer, header.sequence);
        delete datagram;
        return;
    }
    // Before the duplicate check: a datagram received again means our acknowledgement was lost.
    if (header.flags & DatagramHeader::RELIABLE)
        SendAcknowledgement(datagram->address, header.sequence);
    if (SeenRecently(*peer, header.sequence, now)) {
        delete datagram;
        return;
    }
    if (header.flags & DatagramHeader::FRAGMENT) {
        AddFragment(*peer, *datagram, header, now);
        delete datagram;
        return;
    }
    delivery.PushAndSignal(datagram);
}

void ReliabilityCore::TakeAcknowledgement(PeerState& peer, uint32_t sequence)
{
    peer.pending.ToHead();
    while (peer.pending.Next()) {
        auto* record = static_cast<DatagramRecord*>(peer.pending.Current());
        if (SequenceOf(*record) != sequence)
            continue;
        peer.pending.RemoveCurrent();
        // Queued once more only so that the send thread, its one releaser, lets it go.
        QueueForSending(record, true);
        return;
    }
}

void ReliabilityCore::SendAcknowledgement(const sockaddr_in& address, uint32_t sequence)
{
    auto* ack = new DatagramRecord(address, DatagramHeader::SIZE);
    DatagramHeader header;
    header.flags = DatagramHeader::ACK;
    header.sequence = sequence;
    header.Write(ack->buffer.get());
    QueueForSending(ack);
}

bool ReliabilityCore::SeenRecently(PeerState& peer, uint32_t sequence, uint32_t now)
{
    peer.recent.ToHead();
    while (peer.recent.Next())
        if (static_cast<RecentEntry*>(peer.recent.Current())->sequence == sequence)
            return true;
    peer.recent.Append(new RecentEntry{sequence, ScheduleAt(now, kRecentLifetime)});
    if (peer.recent.Count() > kMostRecentEntries) {
        peer.recent.ToHead();
        auto* oldest = static_cast<RecentEntry*>(peer.recent.Current());
        peer.recent.RemoveCurrent();
        delete oldest;
    }
    return false;
}

void ReliabilityCore::AddFragment(PeerState& peer, const DatagramRecord& datagram, const DatagramHeader& header,
                                  uint32_t now)
{
    const int total = header.length;
    const int index = header.flags & DatagramHeader::INDEX_MASK;
    const int bytes = datagram.length - DatagramHeader::SIZE;
    // The datagram is untrusted: a length that no split produces, an index past the last fragment
    // or a size that does not match the fragment's place is dropped rather than copied.
    if (total <= DatagramHeader::SIZE || index >= FragmentCount(total) || bytes != FragmentPayload(total, index))
        return;

    Reassembly* reassembly = nullptr;
    peer.reassembly.ToHead();
    while (peer.reassembly.Next()) {
        auto* candidate = static_cast<Reassembly*>(peer.reassembly.Current());
        if (DatagramHeader::Read(candidate->record->buffer.get()).messageId == header.messageId) {
            reassembly = candidate;
            break;
        }
    }
    if (reassembly == nullptr) {
        auto* record = new DatagramRecord(datagram.address, total);
        std::memcpy(record->buffer.get(), datagram.buffer.get(), DatagramHeader::SIZE);
        record->nextSendTime = ScheduleAt(now, kReassemblyLifetime);
        record->sendsLeft = FragmentCount(total);
        reassembly = new Reassembly{record, {}};
        peer.reassembly.Append(reassembly);
    } else if (DatagramHeader::Read(reassembly->record->buffer.get()).length != total || reassembly->arrived.test(index)) {
        // Fragments that disagree on their message's length, or an index already filled in.
        return;
    }
    // The cursor of peer.reassembly is on this reassembly in both cases.
    std::memcpy(reassembly->record->buffer.get() + DatagramHeader::SIZE + kPayloadPerDatagram * index,
                datagram.buffer.get() + DatagramHeader::SIZE, bytes);
    reassembly->arrived.set(index);
    // A message of one fragment is complete with it.
    if (--reassembly->record->sendsLeft != 0)
        return;
    peer.reassembly.RemoveCurrent();
    delivery.PushAndSignal(reassembly->record);
    delete reassembly;
}
