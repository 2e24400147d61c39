/*
 * Drives the reliability core through CoreHarness on a clock that the tests move themselves.
 * Messages enter through Submit and datagrams through Receive, but both only wait in queues until
 * Pass, Settle, RunUntil or a single step does the work; the results are then read from sent and
 * delivered. Some tests feed datagrams that one core sent into a second core to check both
 * directions. Sequence numbers come from the global nextSequence, which outlives each core, so
 * tests that submit messages read the numbers from the counter or from sent headers instead of
 * assuming fixed values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "CoreHarness.h"

namespace {

const sockaddr_in kPeer = Loopback(4000);
constexpr uint16_t ACK = DatagramHeader::ACK;
constexpr uint16_t RELIABLE = DatagramHeader::RELIABLE;
constexpr uint16_t FRAGMENT = DatagramHeader::FRAGMENT;

struct FramingCase {
    int payload;
    bool reliable;
    // Whole datagram sizes in sending order, each including the 12-byte header.
    std::vector<int> datagramSizes;
};

// Holds only for payloads above 1012 bytes, since a payload of exactly 1012 travels in one unsplit
// datagram. For 65523 it gives 64 datagrams of 1024 bytes and a last one of 12 + 755 = 767.
std::vector<int> SplitSizes(int payload) {
    std::vector<int> sizes(static_cast<size_t>(payload / 1012), 1024);
    sizes.push_back(12 + payload % 1012);
    return sizes;
}

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, SplitsIntoDatagramsThatCarryTheWholeMessage) {
    const FramingCase& c = GetParam();
    CoreHarness h;
    const Bytes payload = Pattern(c.payload, 7);
    // Must be read before the pass, which takes one number from this shared counter for each
    // datagram.
    const uint32_t first = nextSequence.load();
    // The last two arguments are the resend interval in milliseconds and the number of resends;
    // zero resends makes the message unreliable.
    h.Submit(kPeer, payload, 1000, c.reliable ? 5 : 0);
    h.Pass();

    ASSERT_EQ(c.datagramSizes.size(), h.sent.size());
    Bytes joined;
    const bool split = c.datagramSizes.size() > 1 || c.payload > 1012;
    for (size_t i = 0; i < h.sent.size(); ++i) {
        const Bytes& datagram = h.sent[i].datagram;
        const DatagramHeader header = HeaderOf(datagram);
        EXPECT_EQ(c.datagramSizes[i], static_cast<int>(datagram.size())) << i;
        // Each fragment carries the length of the whole message, not its own: both datagrams of a
        // 1013-byte payload say 1025. A receiver can therefore size the message from whichever
        // fragment comes first.
        EXPECT_EQ(c.payload + 12, header.length) << i;
        EXPECT_EQ(first + i, header.sequence) << i;
        // The fragment index shares the flags field with the flag bits, so the second datagram of
        // a reliable split message has RELIABLE | FRAGMENT | 1.
        const uint16_t kind = static_cast<uint16_t>((c.reliable ? RELIABLE : 0) | (split ? FRAGMENT | i : 0));
        EXPECT_EQ(kind, header.flags) << i;
        // Fragments are tied together by the sequence number of the first one; an unsplit message
        // leaves the field zero.
        EXPECT_EQ(split ? first : 0u, header.messageId) << i;
        EXPECT_TRUE(SameAddress(kPeer, h.sent[i].to));
        joined.insert(joined.end(), datagram.begin() + 12, datagram.end());
    }
    EXPECT_EQ(payload, joined);
    EXPECT_EQ(first + h.sent.size(), nextSequence.load());
    // Only reliable datagrams need their peer: unreliable ones are sent and forgotten.
    EXPECT_EQ(c.reliable ? 1 : 0, h.core.PeerCount());
}

// The sizes sit on the edges of the split: 1012 still fits one datagram and 1013 spills one byte
// into a second. 2024 fills two datagrams and still gets a third that is a bare header, so a split
// message has payload / 1012 + 1 fragments.
INSTANTIATE_TEST_SUITE_P(Sizes, Framing,
                         testing::Values(FramingCase{0, false, {12}}, FramingCase{0, true, {12}},
                                         FramingCase{1012, true, {1024}}, FramingCase{1013, true, {1024, 13}},
                                         FramingCase{1013, false, {1024, 13}},
                                         FramingCase{2024, false, {1024, 1024, 12}},
                                         FramingCase{65523, true, SplitSizes(65523)}));

// The length field has 16 bits and counts the header, so the largest payload is 65535 - 12 =
// 65523. A negative size or resend count is refused with a null result too.
TEST(SendLimits, MessageTheLengthFieldCannotHoldIsRefused) {
    const Bytes payload(65524);
    EXPECT_EQ(nullptr, NewMessage(kPeer, payload.data(), 65524, 1000, 5));
    EXPECT_EQ(nullptr, NewMessage(kPeer, payload.data(), -1, 1000, 5));
    EXPECT_EQ(nullptr, NewMessage(kPeer, payload.data(), 10, 1000, -1));
    DatagramRecord* largest = NewMessage(kPeer, payload.data(), 65523, 1000, 5);
    ASSERT_NE(nullptr, largest);
    EXPECT_EQ(65535, largest->length);
    // This record was never submitted to a core, so the test still owns it.
    delete largest;
}

class SilentPeer : public testing::TestWithParam<uint32_t> {};

// Five resends after the first transmission make six, at 0, 1000, 2000, 3000, 4000 and 5000 ms
// after the start. At 4999 ms five have gone out and the peer must still be known.
TEST_P(SilentPeer, ReliableMessageIsSentSixTimesASecondApartThenForgotten) {
    const uint32_t start = GetParam();
    CoreHarness h;
    h.now = start;
    h.Submit(kPeer, Pattern(100, 1), 1000, 5);
    h.RunUntil(start + 4999);
    ASSERT_EQ(5u, h.sent.size());
    EXPECT_EQ(1, h.core.PeerCount());

    // The pass that queues the last transmission also forgets the peer.
    ++h.now;
    h.Pass();
    ASSERT_EQ(6u, h.sent.size());
    EXPECT_EQ(0, h.core.PeerCount());
    for (size_t i = 0; i < h.sent.size(); ++i) {
        // The cast keeps the expected time in 32 bits like the clock: from 0xFFFFF000, which is
        // 4096 ms before the wrap, the sixth transmission falls at 904.
        EXPECT_EQ(static_cast<uint32_t>(start + 1000 * i), h.sent[i].at) << i;
        EXPECT_EQ(h.sent[0].datagram, h.sent[i].datagram) << i;
    }
    h.RunUntil(start + 20000);
    EXPECT_EQ(6u, h.sent.size());
}

// The second start lets the schedule cross the wrap of the millisecond clock.
INSTANTIATE_TEST_SUITE_P(ClockStart, SilentPeer, testing::Values(0u, 0xFFFFF000u));

TEST(Acknowledgement, StopsTheResends) {
    CoreHarness h;
    h.Submit(kPeer, Pattern(10, 2), 1000, 5);
    h.RunUntil(1500);
    ASSERT_EQ(2u, h.sent.size());
    // An acknowledgement has no payload and a zero length; it names the datagram it confirms by
    // repeating its sequence number.
    h.Receive(kPeer, Datagram(ACK, 0, HeaderOf(h.sent[0].datagram).sequence, 0));
    h.RunUntil(10000);
    EXPECT_EQ(2u, h.sent.size());
    EXPECT_EQ(0, h.core.PeerCount());
}

TEST(Acknowledgement, ArrivingWhileTheResendWaitsInTheQueueCancelsIt) {
    CoreHarness h;
    h.Submit(kPeer, Pattern(10, 3), 1000, 5);
    // One millisecond before the resend is due, so that the next pass finds both the due record
    // and the acknowledgement.
    h.RunUntil(999);
    ASSERT_EQ(1u, h.sent.size());
    ++h.now;
    // One pass queues the due resend, then takes the acknowledgement: the send thread finds the
    // record acknowledged and only releases it.
    h.Receive(kPeer, Datagram(ACK, 0, HeaderOf(h.sent[0].datagram).sequence, 0));
    h.RunUntil(10000);
    EXPECT_EQ(1u, h.sent.size());
}

TEST(Acknowledgement, AfterTheLastTransmissionIsIgnored) {
    CoreHarness h;
    h.Submit(kPeer, Pattern(10, 4), 1000, 5);
    h.RunUntil(6000);
    ASSERT_EQ(6u, h.sent.size());
    ASSERT_EQ(0, h.core.PeerCount());
    h.Receive(kPeer, Datagram(ACK, 0, HeaderOf(h.sent[0].datagram).sequence, 0));
    h.Pass();
    EXPECT_EQ(6u, h.sent.size());
    // The acknowledgement made a peer with no traffic of its own; the next pass removes it.
    EXPECT_EQ(1, h.core.PeerCount());
    h.Pass();
    EXPECT_EQ(0, h.core.PeerCount());
}

// The number is one past the only datagram sent, so the pending record must stay and run through
// its full schedule of six.
TEST(Acknowledgement, MatchingNothingHasNoEffect) {
    CoreHarness h;
    h.Submit(kPeer, Pattern(10, 5), 1000, 5);
    h.Pass();
    h.Receive(kPeer, Datagram(ACK, 0, HeaderOf(h.sent[0].datagram).sequence + 1, 0));
    h.RunUntil(5000);
    EXPECT_EQ(6u, h.sent.size());
}

// The repeat is acknowledged again because the sender may be resending only for want of the first
// acknowledgement; the payload must still reach the receiver once.
TEST(Duplicates, ReliableDatagramReceivedTwiceIsDeliveredOnceAndAcknowledgedTwice) {
    CoreHarness h;
    const Bytes payload = Pattern(5, 6);
    h.Receive(kPeer, Datagram(RELIABLE, 17, 700, 0, payload));
    h.Receive(kPeer, Datagram(RELIABLE, 17, 700, 0, payload));
    h.Settle();
    ASSERT_EQ(1u, h.delivered.size());
    EXPECT_EQ(payload, h.delivered[0].payload);
    EXPECT_TRUE(SameAddress(kPeer, h.delivered[0].from));
    ASSERT_EQ(2u, h.sent.size());
    for (const Transmission& ack : h.sent) {
        EXPECT_EQ(Datagram(ACK, 0, 700, 0), ack.datagram);
        EXPECT_TRUE(SameAddress(kPeer, ack.to));
    }
}

TEST(Duplicates, UnreliableDatagramReceivedTwiceIsDeliveredOnceAndNotAcknowledged) {
    CoreHarness h;
    h.Receive(kPeer, Datagram(0, 13, 9, 0, {1}));
    h.Receive(kPeer, Datagram(0, 13, 9, 0, {1}));
    h.Settle();
    EXPECT_EQ(1u, h.delivered.size());
    EXPECT_TRUE(h.sent.empty());
}

// Both datagrams carry sequence number 9. The second is no duplicate, because each peer has its
// own list of recent numbers.
TEST(Duplicates, PeersAreToldApartByAddressAndPort) {
    CoreHarness h;
    h.Receive(kPeer, Datagram(0, 13, 9, 0, {1}));
    h.Receive(Loopback(4001), Datagram(0, 13, 9, 0, {1}));
    h.Settle();
    EXPECT_EQ(2u, h.delivered.size());
    EXPECT_EQ(2, h.core.PeerCount());
}

struct RecentCase {
    int distinct;
    // Extra deliveries caused by repeating the first number, 5000, after all the distinct ones.
    size_t deliveredAgain;
};

class RecentList : public testing::TestWithParam<RecentCase> {};

// With 100 distinct numbers, 5000 to 5099, the repeated 5000 is still remembered and dropped. The
// 101st, 5100, pushes 5000 out, so its repeat is delivered as new and the total is 102.
TEST_P(RecentList, RemembersTheLastHundredSequenceNumbers) {
    const RecentCase& c = GetParam();
    CoreHarness h;
    for (int i = 0; i < c.distinct; ++i)
        h.Receive(kPeer, Datagram(0, 13, 5000 + i, 0, {static_cast<unsigned char>(i)}));
    h.Receive(kPeer, Datagram(0, 13, 5000, 0, {0}));
    h.Settle();
    EXPECT_EQ(c.distinct + c.deliveredAgain, h.delivered.size());
}

INSTANTIATE_TEST_SUITE_P(Counts, RecentList, testing::Values(RecentCase{100, 0}, RecentCase{101, 1}));

// Entries expire one by one, 15 s after they were received, and the peer goes with the last. The
// repeat at 15000 must be recognised without renewing its entry: the one made at 14000 ends at
// 29000, not at 30000.
TEST(RecentList, PeerIsKeptUntilItsNewestEntryExpires) {
    CoreHarness h;
    h.Receive(kPeer, Datagram(RELIABLE, 13, 1, 0, {1}));
    h.RunUntil(14000);
    h.Receive(kPeer, Datagram(RELIABLE, 13, 2, 0, {2}));
    h.RunUntil(15000);
    // A resend of the second datagram (its acknowledgement lost) after the first entry's 15 s.
    h.Receive(kPeer, Datagram(RELIABLE, 13, 2, 0, {2}));
    h.RunUntil(28999);
    EXPECT_EQ(2u, h.delivered.size());
    // Two first arrivals and one repeat, each acknowledged.
    EXPECT_EQ(3u, h.sent.size());
    EXPECT_EQ(1, h.core.PeerCount());
    h.RunUntil(29000);
    EXPECT_EQ(0, h.core.PeerCount());
}

// The 65 fragments of the largest message, as a sender's worker frames them.
std::vector<Bytes> LargestMessageFragments(const Bytes& payload) {
    CoreHarness sender;
    sender.Submit(kPeer, payload, 1000, 5);
    sender.Pass();
    std::vector<Bytes> fragments;
    for (const Transmission& t : sender.sent) fragments.push_back(t.datagram);
    return fragments;
}

enum class Order { InOrder, LastFirst, Reversed, Shuffled1, Shuffled2, EachTwice };

class Reassembly : public testing::TestWithParam<Order> {};

// The 65 sequence numbers fit in the list of 100 recent ones, so repeated fragments are recognised
// however late they come.
TEST_P(Reassembly, LargestMessageArrivesWholeWhateverTheOrder) {
    const Bytes payload = Pattern(65523, 11);
    const std::vector<Bytes> fragments = LargestMessageFragments(payload);
    ASSERT_EQ(65u, fragments.size());
    std::vector<size_t> order(fragments.size());
    std::iota(order.begin(), order.end(), 0);
    switch (GetParam()) {
    case Order::InOrder:
        break;
    case Order::LastFirst:
        // The short last fragment arrives first and must be placed by its index, at byte 64 * 1012
        // = 64768, before any other part is there.
        std::rotate(order.begin(), order.end() - 1, order.end());
        break;
    case Order::Reversed:
        std::reverse(order.begin(), order.end());
        break;
    case Order::Shuffled1:
        // The fixed seed gives the same order on each run with the same standard library.
        std::shuffle(order.begin(), order.end(), std::mt19937(1));
        break;
    case Order::Shuffled2:
        std::shuffle(order.begin(), order.end(), std::mt19937(2));
        break;
    case Order::EachTwice:
        order.insert(order.end(), order.begin(), order.end());
        std::shuffle(order.begin(), order.end(), std::mt19937(3));
        break;
    }
    CoreHarness h;
    const sockaddr_in source = Loopback(5000);
    for (size_t i : order) h.Receive(source, fragments[i]);
    h.Settle();
    ASSERT_EQ(1u, h.delivered.size());
    EXPECT_EQ(payload, h.delivered[0].payload);
    EXPECT_TRUE(SameAddress(source, h.delivered[0].from));
    EXPECT_EQ(order.size(), h.sent.size());  // every fragment acknowledged, duplicates again
}

INSTANTIATE_TEST_SUITE_P(Orders, Reassembly,
                         testing::Values(Order::InOrder, Order::LastFirst, Order::Reversed, Order::Shuffled1,
                                         Order::Shuffled2, Order::EachTwice));

struct ExpiryCase {
    uint32_t lastFragmentAt;
    size_t delivered;
};

class ReassemblyExpiry : public testing::TestWithParam<ExpiryCase> {};

TEST_P(ReassemblyExpiry, IncompleteMessageIsDroppedTenSecondsAfterItsFirstFragment) {
    const std::vector<Bytes> fragments = LargestMessageFragments(Pattern(65523, 12));
    CoreHarness h;
    for (size_t i = 0; i < fragments.size(); ++i)
        if (i != 10) h.Receive(kPeer, fragments[i]);
    h.Settle();
    // Stops one millisecond early so that the missing fragment is already queued when the pass for
    // its own time runs. At 9999 it completes the message; at 10000 the deadline has been reached
    // and nothing is delivered.
    h.RunUntil(GetParam().lastFragmentAt - 1);
    h.now = GetParam().lastFragmentAt;
    h.Receive(kPeer, fragments[10]);
    h.Pass();
    EXPECT_EQ(GetParam().delivered, h.delivered.size());
}

INSTANTIATE_TEST_SUITE_P(Deadline, ReassemblyExpiry, testing::Values(ExpiryCase{9999, 1}, ExpiryCase{10000, 0}));

struct UntrustedCase {
    const char* name;
    std::vector<Bytes> datagrams;
    size_t delivered;
};

// Fragments a faulty or hostile sender might send. Each case would, taken at face value, complete a
// message with a hole in it or write outside the reassembly buffer.
std::vector<UntrustedCase> UntrustedCases() {
    // A full first fragment. A length of 1025 means 1013 payload bytes, split 1012 + 1; 2035 means
    // 2023, split 1012 + 1011. Both therefore need exactly two fragments, with indexes 0 and 1.
    const Bytes first(1012, 0xAA);
    // Arguments after the flags are length, sequence number, message id and payload. The sequence
    // numbers differ within a case, so the duplicate check does not drop the second datagram and
    // the reassembly has to judge it. The last two cases are well formed and must be delivered,
    // which shows that the others are not refused merely for being fragments.
    return {
        {"IndexTwiceUnderNewSequence",
         {Datagram(FRAGMENT, 1025, 10, 10, first), Datagram(FRAGMENT, 1025, 11, 10, first)},
         0},
        {"IndexPastTheLast", {Datagram(FRAGMENT, 2035, 10, 10, first), Datagram(FRAGMENT | 2, 2035, 11, 10)}, 0},
        {"LengthOfBareHeader", {Datagram(FRAGMENT, 12, 10, 10)}, 0},
        {"LengthShorterThanHeader", {Datagram(FRAGMENT, 5, 10, 10)}, 0},
        {"LengthZero", {Datagram(FRAGMENT | 3, 0, 10, 10)}, 0},
        {"ShortFragmentInTheMiddle",
         {Datagram(FRAGMENT, 2035, 10, 10, Bytes(500)), Datagram(FRAGMENT | 1, 2035, 11, 10, Bytes(1011))},
         0},
        {"FragmentLongerThanItsPlace",
         {Datagram(FRAGMENT | 1, 1025, 10, 10, Bytes(2)), Datagram(FRAGMENT, 1025, 11, 10, first)},
         0},
        {"LengthsDisagree",
         {Datagram(FRAGMENT, 2035, 10, 10, first), Datagram(FRAGMENT | 1, 3000, 11, 10, Bytes(1012))},
         0},
        {"OneFragmentMessage", {Datagram(FRAGMENT, 100, 10, 10, Bytes(88))}, 1},
        {"WellFormedPair",
         {Datagram(FRAGMENT | 1, 1025, 10, 10, Bytes(1)), Datagram(FRAGMENT, 1025, 11, 10, first)},
         1},
    };
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// UntrustedCase; failures then show the case name instead of raw bytes.
void PrintTo(const UntrustedCase& c, std::ostream* os) { *os << c.name; }

class UntrustedFragments : public testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedFragments, CompleteNoMessageTheyDoNotFill) {
    CoreHarness h;
    for (const Bytes& datagram : GetParam().datagrams) h.Receive(kPeer, datagram);
    h.Settle();
    EXPECT_EQ(GetParam().delivered, h.delivered.size());
}

// The case name becomes part of the test name, so it must be unique and contain only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedFragments, testing::ValuesIn(UntrustedCases()),
                         [](const testing::TestParamInfo<UntrustedCase>& info) { return info.param.name; });

// The second datagram repeats index 0 under a new sequence number with other bytes. The first copy
// must stay in place, and the refused one must not spoil the message for the real last fragment.
TEST(UntrustedFragments, MessageCompletesWithItsOwnBytesAfterARejectedRepeat) {
    CoreHarness h;
    const Bytes payload = Pattern(1013, 13);
    const Bytes head(payload.begin(), payload.begin() + 1012);
    const Bytes forged(1012, 0x55);
    h.Receive(kPeer, Datagram(FRAGMENT, 1025, 10, 10, head));
    h.Receive(kPeer, Datagram(FRAGMENT, 1025, 11, 10, forged));
    h.Receive(kPeer, Datagram(FRAGMENT | 1, 1025, 12, 10, Bytes(1, payload[1012])));
    h.Settle();
    ASSERT_EQ(1u, h.delivered.size());
    EXPECT_EQ(payload, h.delivered[0].payload);
}

// An acknowledgement reuses the number it confirms, here 99, and takes none from the counter. The
// two messages sent around it therefore have consecutive numbers.
TEST(Sequence, AcknowledgementsDoNotAdvanceIt) {
    CoreHarness h;
    h.Submit(kPeer, {}, 0, 0);
    h.Settle();
    h.Receive(kPeer, Datagram(RELIABLE, 12, 99, 0));
    h.Settle();
    h.Submit(kPeer, {}, 0, 0);
    h.Settle();
    ASSERT_EQ(3u, h.sent.size());
    EXPECT_EQ(ACK, HeaderOf(h.sent[1].datagram).flags);
    EXPECT_EQ(HeaderOf(h.sent[0].datagram).sequence + 1, HeaderOf(h.sent[2].datagram).sequence);
}

TEST(Teardown, ReleasesEveryRecordStillQueuedExactlyOnce) {
    // Records in every queue and on the pending lists, one of them in the send queue twice;
    // the sanitizers report a leak or a second release.
    CoreHarness h;
    h.Submit(kPeer, Pattern(10, 1), 1000, 5);
    h.Submit(kPeer, Pattern(5000, 2), 1000, 5);
    h.Submit(kPeer, Pattern(10, 3), 0, 0);
    h.Submit(kPeer, Pattern(10, 4), 1000, 5);
    // Three steps frame the first three messages into 1 + 5 + 1 datagrams. The fourth message
    // stays in the outgoing queue, and the counter minus 2 is the number of the fifth fragment.
    h.core.OutgoingStep(0);
    h.core.OutgoingStep(0);
    h.core.OutgoingStep(0);
    // The last fragment of the split message, still waiting in the send queue.
    h.Receive(kPeer, Datagram(ACK, 0, nextSequence.load() - 2, 0));
    h.Receive(kPeer, Datagram(RELIABLE, 13, 1, 0, {1}));
    h.Receive(kPeer, Datagram(FRAGMENT, 2035, 2, 2, Bytes(1012)));
    h.Receive(kPeer, Datagram(0, 13, 3, 0, {3}));
    // Three steps take the acknowledgement, the reliable datagram and the lone fragment. The
    // unreliable datagram stays in the incoming queue, the reliable payload waits for delivery,
    // and the fragment sits in an unfinished message when the harness is destroyed.
    h.core.IncomingStep(0);
    h.core.IncomingStep(0);
    h.core.IncomingStep(0);
    EXPECT_EQ(1, h.outgoing.Size());
    EXPECT_EQ(1, h.incoming.Size());
    EXPECT_EQ(1, h.delivery.Size());
    EXPECT_EQ(1, h.core.PeerCount());
}

}  // namespace
