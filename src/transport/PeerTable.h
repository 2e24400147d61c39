// The endpoint's peers, found by address in constant time and kept in two orders so that no pass
// has to walk them all: the busy ones (reliable datagrams pending) are scanned for resends, the
// quiet ones wait in the order in which they fall idle, so that expiry and eviction look only at
// the front. The table never releases a peer itself: it hands out the ones to let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "platform/Socket.h"
#include "transport/PeerState.h"

// Peers kept at once. A master answers each patcher within a few seconds and forgets it 15 s after
// its last datagram, so thousands of patchers starting in the same quarter minute still fit; a
// flood from spoofed addresses costs at most this many peers, each with its bounded lists.
constexpr int kMostPeers = 4096;

class PeerTable {
public:
    PeerTable();
    PeerTable(const PeerTable&) = delete;
    PeerTable& operator=(const PeerTable&) = delete;

    PeerState* Find(const sockaddr_in& address) const;
    // A new, quiet peer at the front of the idle order (nothing keeps it yet). The caller makes
    // room first when Full().
    PeerState* Create(const sockaddr_in& address);
    bool Full() const { return static_cast<int>(byAddress.size()) >= kMostPeers; }
    void Remove(PeerState* peer);

    // The quiet peer that fell idle first; null when every peer is busy.
    PeerState* OldestQuiet() const { return quiet.empty() ? nullptr : quiet.front(); }
    // Busy peers, for the resend scan. A peer may leave the list (Update) during a walk once the
    // walk has stepped past it.
    std::list<PeerState*>& Busy() { return busy; }

    // After a datagram renewed the peer's recent entries: a quiet peer goes to the back of the
    // idle order.
    void Heard(PeerState& peer);
    // After the peer's pending list changed: it moves between busy and quiet. A peer that falls
    // quiet with no recent entries is idle at once and goes to the front.
    void Update(PeerState& peer);

    int Count() const { return static_cast<int>(byAddress.size()); }
    // Some peer of the table, for a teardown that lets them all go; null when empty.
    PeerState* Any() const { return byAddress.empty() ? nullptr : byAddress.begin()->second; }

private:
    struct KeyHash {
        uint64_t seed;
        size_t operator()(uint64_t key) const;
    };

    static uint64_t KeyOf(const sockaddr_in& address);

    std::unordered_map<uint64_t, PeerState*, KeyHash> byAddress;
    std::list<PeerState*> busy;
    std::list<PeerState*> quiet;
};
