// What an endpoint keeps about one remote address. Touched by the endpoint's worker thread only,
// so the lists' own locks are never taken.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "platform/Socket.h"
#include "transport/CursorList.h"
#include "transport/DatagramHeader.h"
#include "transport/DatagramRecord.h"

// A sequence number recently received from the peer, kept to drop its duplicates.
struct RecentEntry {
    uint32_t sequence;
    // Time of receipt + 15,000 ms.
    uint32_t deadline;
};

struct PeerState;

// A message being put together from a peer's fragments. The fragments are kept as they arrived and
// copied into one message only when the last one is in, so what a reassembly holds never exceeds
// what the sender has actually sent: a fragment announcing a 64 KB message costs its own bytes, not
// 64 KB. Which indices have arrived is kept beside them, because the datagrams are untrusted: a
// fragment index counted twice would complete the message with a hole in it.
struct Reassembly {
    PeerState* peer;
    uint32_t messageId;
    // The whole message's length, header included, as the first fragment seen announced it.
    int length;
    // 10,000 ms after the first fragment seen.
    uint32_t deadline;
    // Fragments still expected.
    int missing;
    std::bitset<kMostFragments> arrived;
    // The received datagrams, the first one seen first: its source and header go with the message.
    std::vector<DatagramRecord*> fragments;
    // Bytes charged against the reassembly budgets for this message so far.
    size_t charge;
    // Place in the store's list, oldest first.
    std::list<Reassembly*>::iterator place;
};

struct PeerState {
    explicit PeerState(const sockaddr_in& address) : address(address) {}

    // Copied from the first message or datagram that created the peer; matched on the IPv4
    // address and the port only.
    sockaddr_in address;
    // DatagramRecord: reliable datagrams sent and not yet acknowledged, oldest first.
    CursorList pending;
    // Reassembly: messages being put together from this peer's fragments.
    CursorList reassembly;
    // RecentEntry: the sequence numbers most recently received, oldest first, at most 100.
    CursorList recent;
    // Bytes charged for this peer's reassemblies.
    size_t reassemblyCharge = 0;

    // Kept by the peer table: busy peers (something pending) are scanned for resends every pass;
    // the others wait, in the order in which they fall idle, to expire or to be evicted.
    bool busy = false;
    std::list<PeerState*>::iterator place;
};
