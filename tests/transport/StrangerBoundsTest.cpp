// What strangers can make an endpoint hold: peers, reassemblies, and what it allocates for them.
#include <gtest/gtest.h>

#include <vector>

#include "CoreHarness.h"
#include "transport/PeerTable.h"
#include "transport/ReassemblyStore.h"

namespace {

constexpr uint16_t ACK = DatagramHeader::ACK;
constexpr uint16_t RELIABLE = DatagramHeader::RELIABLE;
constexpr uint16_t FRAGMENT = DatagramHeader::FRAGMENT;

// Distinct sources: one port each on 127.0.0.1 and then further loopback addresses.
sockaddr_in Source(int n) {
    sockaddr_in address = Loopback(static_cast<uint16_t>(10000 + n % 50000));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(n / 50000));
    return address;
}

Bytes Single(uint32_t sequence) { return Datagram(RELIABLE, 13, sequence, 0, {static_cast<unsigned char>(sequence)}); }

size_t AcknowledgementsOf(const CoreHarness& h, uint32_t sequence) {
    size_t count = 0;
    for (const Transmission& t : h.sent)
        if (HeaderOf(t.datagram).flags == ACK && HeaderOf(t.datagram).sequence == sequence) ++count;
    return count;
}

// ---- The peer table: a cap, and the idle peers make room.

struct PeerCapCase {
    const char* name;
    int sources;  // distinct sources heard from, 1 ms apart
    int expectPeers;
    int repeatSource;       // one of them sends its first datagram again
    size_t deliveredAgain;  // 1: it had been forgotten (evicted)
};

class PeerCap : public testing::TestWithParam<PeerCapCase> {};

TEST_P(PeerCap, TableStaysWithinItsCapByEvictingTheFirstToFallIdle) {
    const PeerCapCase& c = GetParam();
    CoreHarness h;
    for (int n = 0; n < c.sources; ++n) {
        h.Receive(Source(n), Single(static_cast<uint32_t>(n)));
        h.Pass();
        ++h.now;
    }
    EXPECT_EQ(c.expectPeers, h.core.PeerCount());
    const size_t before = h.delivered.size();
    h.Receive(Source(c.repeatSource), Single(static_cast<uint32_t>(c.repeatSource)));
    h.Pass();
    EXPECT_EQ(c.deliveredAgain, h.delivered.size() - before);
    EXPECT_LE(h.core.PeerCount(), kMostPeers);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerCap,
                         testing::Values(PeerCapCase{"BelowTheCapForgetsNobody", kMostPeers, kMostPeers, 0, 0},
                                         PeerCapCase{"OverTheCapTheOldestGoes", kMostPeers + 10, kMostPeers, 9, 1},
                                         PeerCapCase{"OverTheCapTheNewestStays", kMostPeers + 10, kMostPeers,
                                                     kMostPeers + 9, 0}),
                         [](const testing::TestParamInfo<PeerCapCase>& info) { return info.param.name; });

TEST(PeerCap, PeerWithReliableDatagramsPendingIsNeverEvicted) {
    CoreHarness h;
    // Every slot taken by a peer we are sending to: a stranger finds no room and is not answered,
    // so its own resend can try again.
    for (int n = 0; n < kMostPeers; ++n) h.Submit(Source(n), Pattern(10, static_cast<uint32_t>(n)), 1000, 5);
    h.Settle();
    ASSERT_EQ(kMostPeers, h.core.PeerCount());
    const size_t sentBefore = h.sent.size();
    h.Receive(Source(kMostPeers), Single(77));
    h.Pass();
    EXPECT_EQ(0u, h.delivered.size());
    EXPECT_EQ(sentBefore, h.sent.size());
    // Our own messages still find their peer, over the cap if need be, and are all resent.
    h.Submit(Source(kMostPeers + 1), Pattern(10, 1), 1000, 5);
    h.Pass();
    EXPECT_EQ(kMostPeers + 1, h.core.PeerCount());
    h.RunUntil(1000);
    EXPECT_EQ(2 * (sentBefore + 1), h.sent.size());
}

TEST(PeerCap, QuietPeersExpireEachAtItsTime) {
    // Quiet peers leave from the front of their order: the last one heard keeps the rest of the
    // table until its own 15 s are up, each at its time.
    CoreHarness h;
    for (int n = 0; n < 100; ++n) {
        h.Receive(Source(n), Single(static_cast<uint32_t>(n)));
        h.Pass();
        h.now += 100;
    }
    h.now = 15000 + 49 * 100;
    h.Pass();
    EXPECT_EQ(50, h.core.PeerCount());
    h.now = 15000 + 99 * 100;
    h.Pass();
    EXPECT_EQ(0, h.core.PeerCount());
}

// ---- Reassembly: what a fragment may cost.

// The last fragment of a message of total bytes: bare when the payload is a multiple of 1,012.
Bytes LastFragment(uint16_t flags, int total, uint32_t messageId) {
    const int last = FragmentCount(total) - 1;
    return Datagram(static_cast<uint16_t>(flags | FRAGMENT | last), static_cast<uint16_t>(total),
                    messageId + static_cast<uint32_t>(last), messageId,
                    Bytes(static_cast<size_t>(FragmentPayload(total, last))));
}

struct BareFragmentCase {
    const char* name;
    int sources;
    int messagesEach;
    int expectReassemblies;
};

class BareFragments : public testing::TestWithParam<BareFragmentCase> {};

TEST_P(BareFragments, CostWhatArrivedNotWhatTheyAnnounce) {
    // A 12-byte datagram that announces a 64,780-byte message (64 full fragments and this bare one).
    const BareFragmentCase& c = GetParam();
    CoreHarness h;
    uint32_t id = 1000;
    for (int s = 0; s < c.sources; ++s)
        for (int m = 0; m < c.messagesEach; ++m, id += 100) h.Receive(Source(s), LastFragment(0, 64780, id));
    h.Settle();
    EXPECT_EQ(c.expectReassemblies, h.core.ReassemblyCount());
    EXPECT_LE(h.core.ReassemblyCharge(),
              static_cast<size_t>(c.expectReassemblies) * (sizeof(Reassembly) + FragmentCharge(12)));
    EXPECT_LT(h.core.ReassemblyCharge(), static_cast<size_t>(c.expectReassemblies) * 1024);
    EXPECT_EQ(0u, h.delivered.size());
    h.RunUntil(kReassemblyLifetime);
    EXPECT_EQ(0, h.core.ReassemblyCount());
    EXPECT_EQ(0u, h.core.ReassemblyCharge());
}

INSTANTIATE_TEST_SUITE_P(Cases, BareFragments,
                         testing::Values(BareFragmentCase{"OneMessage", 1, 1, 1},
                                         BareFragmentCase{"OnePeerKeepsAFew", 1, 900, kMostReassembliesPerPeer},
                                         BareFragmentCase{"ManyPeersKeepAFewEach", 200, 10,
                                                          200 * kMostReassembliesPerPeer}),
                         [](const testing::TestParamInfo<BareFragmentCase>& info) { return info.param.name; });

// The 65 fragments of the largest message to kPeer, framed by a sender's core.
std::vector<Bytes> LargestFragments(uint32_t seed) {
    CoreHarness sender;
    sender.Submit(Loopback(4000), Pattern(kLargestPayload, seed), 1000, 5);
    sender.Pass();
    std::vector<Bytes> fragments;
    for (const Transmission& t : sender.sent) fragments.push_back(t.datagram);
    return fragments;
}

struct BudgetCase {
    const char* name;
    int sources;
    int messagesEach;
    size_t completeAtOnce;  // messages complete once each gets its last fragment
};

class ReassemblyBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(ReassemblyBudget, FragmentsBeyondItAreLeftForTheSendersResend) {
    const BudgetCase& c = GetParam();
    CoreHarness h;
    std::vector<std::vector<Bytes>> messages;
    std::vector<sockaddr_in> from;
    for (int s = 0; s < c.sources; ++s)
        for (int m = 0; m < c.messagesEach; ++m) {
            messages.push_back(LargestFragments(static_cast<uint32_t>(messages.size())));
            from.push_back(Source(s));
        }
    // All but the last fragment of every message, then the last ones.
    for (size_t i = 0; i < messages.size(); ++i) {
        for (size_t f = 0; f + 1 < messages[i].size(); ++f) h.Receive(from[i], messages[i][f]);
        h.Settle();
        EXPECT_LE(h.core.ReassemblyCharge(), kReassemblyBudget);
    }
    for (size_t i = 0; i < messages.size(); ++i) h.Receive(from[i], messages[i].back());
    h.Settle();
    EXPECT_EQ(c.completeAtOnce, h.delivered.size());
    // What was refused was not acknowledged; the sender's resends complete the last message.
    const uint32_t refused = HeaderOf(messages.back()[63]).sequence;
    EXPECT_EQ(0u, AcknowledgementsOf(h, refused));
    for (const Bytes& fragment : messages.back()) h.Receive(from.back(), fragment);
    h.Settle();
    EXPECT_EQ(messages.size(), h.delivered.size());
    EXPECT_EQ(1u, AcknowledgementsOf(h, refused));
    EXPECT_EQ(0u, h.core.ReassemblyCharge());
}

constexpr int kWholeMessagesInBudget = static_cast<int>(kReassemblyBudget / kLargestReassembly);

INSTANTIATE_TEST_SUITE_P(Cases, ReassemblyBudget,
                         testing::Values(BudgetCase{"OnePeerHoldsTwoLargestMessages", 1, 3, 2},
                                         BudgetCase{"AllPeersTogetherHoldTheirShare", kWholeMessagesInBudget + 1, 1,
                                                    static_cast<size_t>(kWholeMessagesInBudget)}),
                         [](const testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

}  // namespace
