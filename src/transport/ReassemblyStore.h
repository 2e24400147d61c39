// The messages being put together from fragments, for all peers of an endpoint, with what they
// may cost: a few messages per peer, a budget of bytes per peer and one for the whole endpoint.
// A fragment that would go beyond any of them is dropped; a reliable sender's resend brings it
// again once room is made. Every reassembly lives 10,000 ms from its first fragment, so the oldest
// is always the first to expire and the expiry looks only at the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "transport/DatagramHeader.h"
#include "transport/DatagramRecord.h"
#include "transport/PeerState.h"

constexpr uint32_t kReassemblyLifetime = 10000;

// What one fragment costs while it waits: its bytes, its record, and its slot in the reassembly's
// list of fragments (twice, as that list grows by doubling).
constexpr size_t FragmentCharge(int datagramLength) {
    return sizeof(DatagramRecord) + static_cast<size_t>(datagramLength) + 2 * sizeof(DatagramRecord*);
}
// What the largest message costs while it is put together.
constexpr size_t kLargestReassembly = sizeof(Reassembly) + kMostFragments * FragmentCharge(kLargestDatagram);
// Per peer: two of the largest messages at once, so that a peer's answer and its next one (or a
// resend under a new number) can overlap; a patcher's 64 KB answer needs one.
constexpr size_t kReassemblyBudgetPerPeer = 2 * kLargestReassembly;
constexpr int kMostReassembliesPerPeer = 4;
// Per endpoint: 32 of the largest messages (about 2.3 MB on 64 bits).
constexpr size_t kReassemblyBudget = 32 * kLargestReassembly;

class ReassemblyStore {
public:
    ReassemblyStore() = default;
    // Peers release their reassemblies (Drop) before the store goes.
    ~ReassemblyStore() = default;
    ReassemblyStore(const ReassemblyStore&) = delete;
    ReassemblyStore& operator=(const ReassemblyStore&) = delete;

    // Takes the fragment over (it is kept or released). Returns the complete message, to deliver,
    // when this fragment was its last missing one; null otherwise.
    DatagramRecord* Add(PeerState& peer, DatagramRecord* fragment, const DatagramHeader& header, uint32_t now);
    // Whether a fragment of datagramLength bytes with this header would fit the limits now.
    bool HasRoom(PeerState& peer, const DatagramHeader& header, int datagramLength);
    // Releases the reassemblies whose deadline has come. Their peers stay: the recent entries that
    // their fragments left outlive them.
    void Expire(uint32_t now);
    // Releases every reassembly of a peer that is going.
    void Drop(PeerState& peer);

    size_t Charged() const { return charged; }
    int Count() const { return static_cast<int>(byAge.size()); }

private:
    // found: the fragment's reassembly, or null when it would open a new one.
    bool Fits(const PeerState& peer, const Reassembly* found, int datagramLength) const;
    Reassembly* Open(PeerState& peer, const DatagramHeader& header, uint32_t now);
    void Release(Reassembly* reassembly);
    DatagramRecord* Assemble(Reassembly& reassembly);

    // Oldest first, which is also the order of the deadlines.
    std::list<Reassembly*> byAge;
    size_t charged = 0;
};
