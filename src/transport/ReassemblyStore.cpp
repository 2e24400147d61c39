/*
 * Joins the fragments of split messages back into whole ones within limits on count and bytes. Add
 * checks a fragment, finds or opens its reassembly and charges its cost; the last missing fragment
 * leads through Assemble to Release. A reassembly stands in two lists, its peer's and byAge, and
 * its charge is counted in two totals, the peer's and the store's. Release undoes all four, and
 * completion, Expire and Drop all end there.
 */
#include "transport/ReassemblyStore.h"

#include <cstring>

namespace {

void RemoveFrom(CursorList& list, void* value) {
    list.ToHead();
    while (list.Next())
        if (list.Current() == value) {
            list.RemoveCurrent();
            return;
        }
}

Reassembly* FindReassembly(PeerState& peer, uint32_t messageId) {
    peer.reassembly.ToHead();
    while (peer.reassembly.Next()) {
        auto* candidate = static_cast<Reassembly*>(peer.reassembly.Current());
        if (candidate->messageId == messageId) return candidate;
    }
    return nullptr;
}

}  // namespace

DatagramRecord* ReassemblyStore::Add(PeerState& peer, DatagramRecord* fragment, const DatagramHeader& header,
                                     uint32_t now) {
    const int total = header.length;
    const int index = header.flags & DatagramHeader::INDEX_MASK;
    const int bytes = fragment->length - DatagramHeader::SIZE;
    // The datagram is untrusted: a length that no split produces, an index past the last fragment
    // or a size that does not match the fragment's place is dropped rather than kept.
    if (total <= DatagramHeader::SIZE || index >= FragmentCount(total) || bytes != FragmentPayload(total, index)) {
        delete fragment;
        return nullptr;
    }
    Reassembly* reassembly = FindReassembly(peer, header.messageId);
    // Fragments that disagree on their message's length, or an index already filled in.
    const bool conflicts = reassembly != nullptr && (reassembly->length != total || reassembly->arrived.test(index));
    if (conflicts || !Fits(peer, reassembly, fragment->length)) {
        delete fragment;
        return nullptr;
    }
    // Worked out before Open, while a null reassembly still marks the first fragment, which also
    // pays for the Reassembly itself. The sum must stay the same as in Fits, or the budgets would
    // admit one amount and charge another.
    const size_t cost = FragmentCharge(fragment->length) + (reassembly == nullptr ? sizeof(Reassembly) : 0);
    if (reassembly == nullptr) reassembly = Open(peer, header, now);
    reassembly->fragments.push_back(fragment);
    reassembly->arrived.set(index);
    reassembly->charge += cost;
    peer.reassemblyCharge += cost;
    charged += cost;
    // A message of one fragment is complete with it.
    if (--reassembly->missing != 0) return nullptr;
    // Copies out of the fragments, so it has to come before Release deletes them.
    DatagramRecord* message = Assemble(*reassembly);
    Release(reassembly);
    return message;
}

// IncomingStep asks this before it acknowledges a new fragment. Add applies the same Fits, so a
// fragment is not acknowledged first and then refused for lack of room.
bool ReassemblyStore::HasRoom(PeerState& peer, const DatagramHeader& header, int datagramLength) {
    return Fits(peer, FindReassembly(peer, header.messageId), datagramLength);
}

// The count limit stops only new messages: with 4 open, a fragment of a fifth is refused, while
// one for any of the 4 is judged by bytes alone.
bool ReassemblyStore::Fits(const PeerState& peer, const Reassembly* found, int datagramLength) const {
    if (found == nullptr && peer.reassembly.Count() >= kMostReassembliesPerPeer) return false;
    const size_t cost = FragmentCharge(datagramLength) + (found == nullptr ? sizeof(Reassembly) : 0);
    return peer.reassemblyCharge + cost <= kReassemblyBudgetPerPeer && charged + cost <= kReassemblyBudget;
}

Reassembly* ReassemblyStore::Open(PeerState& peer, const DatagramHeader& header, uint32_t now) {
    auto* reassembly = new Reassembly{&peer,
                                      header.messageId,
                                      header.length,
                                      ScheduleAt(now, kReassemblyLifetime),
                                      FragmentCount(header.length),
                                      {},
                                      {},
                                      0,
                                      {}};
    byAge.push_back(reassembly);
    // Kept so that Release can erase the entry from byAge without a search.
    reassembly->place = std::prev(byAge.end());
    peer.reassembly.Append(reassembly);
    return reassembly;
}

// Places each payload by its index, not by arrival: index 2 lands two full payloads past the
// header even if it came first. Add has already matched every size to its index, so the copies
// fill the buffer exactly.
DatagramRecord* ReassemblyStore::Assemble(Reassembly& reassembly) {
    const DatagramRecord& first = *reassembly.fragments.front();
    auto* message = new DatagramRecord(first.address, reassembly.length);
    // The header is copied unchanged, so the message still carries the flags, index and sequence
    // of the fragment that arrived first.
    std::memcpy(message->buffer.get(), first.buffer.get(), DatagramHeader::SIZE);
    for (const DatagramRecord* fragment : reassembly.fragments) {
        const int index = DatagramHeader::Read(fragment->buffer.get()).flags & DatagramHeader::INDEX_MASK;
        std::memcpy(message->buffer.get() + DatagramHeader::SIZE + kPayloadPerDatagram * index,
                    fragment->buffer.get() + DatagramHeader::SIZE,
                    static_cast<size_t>(fragment->length - DatagramHeader::SIZE));
    }
    return message;
}

void ReassemblyStore::Release(Reassembly* reassembly) {
    for (DatagramRecord* fragment : reassembly->fragments) delete fragment;
    reassembly->peer->reassemblyCharge -= reassembly->charge;
    charged -= reassembly->charge;
    RemoveFrom(reassembly->peer->reassembly, reassembly);
    byAge.erase(reassembly->place);
    delete reassembly;
}

void ReassemblyStore::Expire(uint32_t now) {
    while (!byAge.empty() && IsDue(byAge.front()->deadline, now)) Release(byAge.front());
}

void ReassemblyStore::Drop(PeerState& peer) {
    while (peer.reassembly.Count() != 0) {
        // Release searches this same list and moves its cursor, so each round starts again from
        // the head.
        peer.reassembly.ToHead();
        peer.reassembly.Next();
        Release(static_cast<Reassembly*>(peer.reassembly.Current()));
    }
}
