// The reliability protocol that an endpoint's worker thread runs: framing, acknowledgements,
// resends, splitting and reassembly, duplicate suppression and the per-peer state. It does no I/O
// and reads no clock: the worker passes the time in and the core only moves records between the
// endpoint's four queues, so the whole protocol runs on virtual time in tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Socket.h"
#include "transport/DatagramHeader.h"
#include "transport/DatagramRecord.h"
#include "transport/EventList.h"
#include "transport/PeerState.h"
#include "transport/PeerTable.h"
#include "transport/ReassemblyStore.h"

// The sequence number of the next datagram framed in this process: 0 at start, never reset, so a
// new endpoint continues the count. Atomic because more than one endpoint may be alive at once
// (a test, a server answering from a second port); the one endpoint of the patcher sees no
// difference.
extern std::atomic<uint32_t> nextSequence;

constexpr uint32_t kRecentLifetime = 15000;
constexpr int kMostRecentEntries = 100;

class ReliabilityCore {
public:
    // outgoing: messages submitted by SendTo; incoming: datagrams received; sendQueue: records to
    // transmit (or only to release); delivery: complete messages for the callback.
    ReliabilityCore(EventList& outgoing, EventList& incoming, EventList& sendQueue, EventList& delivery);
    // Runs once the threads that share the queues have ended: releases every record still queued
    // (each exactly once) and all per-peer state.
    ~ReliabilityCore();
    ReliabilityCore(const ReliabilityCore&) = delete;
    ReliabilityCore& operator=(const ReliabilityCore&) = delete;

    // Resends what is due, drops expired reassemblies and idle peers, then frames at most one
    // submitted message.
    void OutgoingStep(uint32_t now);
    // Frames one submitted message; false when there was none.
    bool FrameNext();
    // Handles at most one received datagram; false when there was none.
    bool IncomingStep(uint32_t now);

    int PeerCount() const { return peers.Count(); }
    // Bytes that messages being reassembled hold, and their number.
    size_t ReassemblyCharge() const { return reassemblies.Charged(); }
    int ReassemblyCount() const { return reassemblies.Count(); }

private:
    // Makes room in a full table by evicting the quiet peer that fell idle first. A datagram from
    // a new address finds no peer (null) when every peer is busy; a message of ours always does,
    // since what we send is bounded by our owner, not by strangers.
    PeerState* FindOrCreatePeer(const sockaddr_in& address, bool ours);
    void DropPeer(PeerState* peer);
    // acknowledge: the record leaves its pending list acknowledged, only to be released.
    void QueueForSending(DatagramRecord* record, bool acknowledge = false);

    void ResendDue(PeerState& peer, uint32_t now);
    static bool IsIdle(PeerState& peer, uint32_t now);
    static void ReleasePeer(PeerState* peer);

    void Frame(DatagramRecord* message);
    void FrameSplit(DatagramRecord* message);

    void TakeAcknowledgement(PeerState& peer, uint32_t sequence);
    void SendAcknowledgement(const sockaddr_in& address, uint32_t sequence);
    static bool IsRecent(PeerState& peer, uint32_t sequence);
    // Remembers the sequence when it is new.
    static bool SeenRecently(PeerState& peer, uint32_t sequence, uint32_t now);

    void ReleaseQueuedRecords();

    EventList& outgoing;
    EventList& incoming;
    EventList& sendQueue;
    EventList& delivery;
    // One PeerState per remote address the endpoint exchanges datagrams with.
    PeerTable peers;
    ReassemblyStore reassemblies;
};
