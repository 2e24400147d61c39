#include "transport/PeerTable.h"

#include "platform/Clock.h"

namespace {

// Seeded per table so that a sender cannot work out offline which addresses share a bucket.
uint64_t NewSeed(const void* table) {
    return (static_cast<uint64_t>(platform::Ticks()) << 32) ^ reinterpret_cast<uintptr_t>(table);
}

}  // namespace

PeerTable::PeerTable() : byAddress(0, KeyHash{NewSeed(this)}) {}

size_t PeerTable::KeyHash::operator()(uint64_t key) const {
    // The finaliser of a well-known 64-bit mixer: every input bit reaches every output bit.
    uint64_t z = key + seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<size_t>(z ^ (z >> 31));
}

uint64_t PeerTable::KeyOf(const sockaddr_in& address) {
    return (static_cast<uint64_t>(address.sin_addr.s_addr) << 16) | address.sin_port;
}

PeerState* PeerTable::Find(const sockaddr_in& address) const {
    const auto found = byAddress.find(KeyOf(address));
    return found == byAddress.end() ? nullptr : found->second;
}

PeerState* PeerTable::Create(const sockaddr_in& address) {
    auto* peer = new PeerState(address);
    byAddress.emplace(KeyOf(address), peer);
    quiet.push_front(peer);
    peer->place = quiet.begin();
    return peer;
}

void PeerTable::Remove(PeerState* peer) {
    (peer->busy ? busy : quiet).erase(peer->place);
    byAddress.erase(KeyOf(peer->address));
}

void PeerTable::Heard(PeerState& peer) {
    if (!peer.busy) quiet.splice(quiet.end(), quiet, peer.place);
}

void PeerTable::Update(PeerState& peer) {
    const bool nowBusy = peer.pending.Count() != 0;
    if (nowBusy == peer.busy) return;
    if (nowBusy) busy.splice(busy.end(), quiet, peer.place);
    else if (peer.recent.Count() == 0) quiet.splice(quiet.begin(), busy, peer.place);
    else
        // Its recent entries may expire before those of peers already waiting; it is then let go a
        // little late, which only keeps its duplicates out a little longer.
        quiet.splice(quiet.end(), busy, peer.place);
    peer.busy = nowBusy;
}
