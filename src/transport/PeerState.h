// What an endpoint keeps about one remote address. Touched by the endpoint's worker thread only,
// so the lists' own locks are never taken.
#pragma once

#include <bitset>
#include <cstdint>

#include "platform/Platform.h"
#include "transport/CursorList.h"
#include "transport/DatagramHeader.h"
#include "transport/DatagramRecord.h"

// A sequence number recently received from the peer, kept to drop its duplicates.
struct RecentEntry {
    uint32_t sequence;
    // Time of receipt + 15,000 ms.
    uint32_t deadline;
};

// A message being put together from a peer's fragments. The record is what gets delivered:
// address = the source of the first fragment seen, buffer = the message with the first fragment's
// header in front, length = the message's length, nextSendTime = the deadline, sendsLeft = the
// fragments still expected. Which indices have arrived is kept beside it, because the datagrams
// are untrusted: a fragment index counted twice would complete the message with a hole in it.
struct Reassembly {
    DatagramRecord* record;
    std::bitset<kMostFragments> arrived;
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
};
