/*
 * Runs DatagramEndpoint over real loopback sockets and checks binding, accepted datagram sizes,
 * splitting, the size limit and teardown. Where the bytes on the wire matter, a RawSocket plays
 * the peer; where whole messages matter, two endpoints talk to each other. Callbacks are plain
 * functions that fill static inboxes, so what arrives outlives the endpoint and the test that
 * received it. The tests that read messages back use inbox 0 and must wait for the expected count
 * before copying them out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "LoopbackTools.h"
#include "support/WaitUntil.h"
#include "transport/DatagramEndpoint.h"
#include "platform/Clock.h"
#include "platform/Network.h"

namespace {

class Endpoint : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::NetStartup());
        // The inbox is static, so messages left by an earlier test would otherwise count towards
        // this test's WaitFor.
        InboxOf<0>().Clear();
    }
    void TearDown() override { platform::NetCleanup(); }

    sockaddr_in AddressOf(const DatagramEndpoint& endpoint) {
        return Loopback(ntohs(endpoint.LocalAddress().sin_port));
    }
};

TEST_F(Endpoint, StartBindsAnyFreePortAndShowsIt) {
    DatagramEndpoint endpoint;
    ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
    EXPECT_NE(0, ntohs(endpoint.LocalAddress().sin_port));
    EXPECT_EQ(htonl(INADDR_ANY), endpoint.LocalAddress().sin_addr.s_addr);

    DatagramEndpoint onLoopback;
    ASSERT_TRUE(onLoopback.Start(DeliverTo<0>, 0, "127.0.0.1"));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), onLoopback.LocalAddress().sin_addr.s_addr);
}

TEST_F(Endpoint, FailedStartLeavesNothingToStop) {
    DatagramEndpoint bound;
    ASSERT_TRUE(bound.Start(DeliverTo<0>, 0, "127.0.0.1"));
    const char* badAddresses[] = {"no.such.address", "127.0.0.1"};
    // Pairs with badAddresses by index: case 0 fails on the name although any port would do, case
    // 1 has a good address but a port that bound still holds.
    const uint16_t ports[] = {0, ntohs(bound.LocalAddress().sin_port)};
    for (int i = 0; i < 2; ++i) {
        DatagramEndpoint endpoint;
        EXPECT_FALSE(endpoint.Start(DeliverTo<0>, ports[i], badAddresses[i])) << i;
        // A message queued on an endpoint without threads is released with it.
        EXPECT_TRUE(endpoint.SendTo(Loopback(9), "x", 1, 1000, 5));
    }
}

TEST_F(Endpoint, TakesDatagramsOfTwelveToTwelveHundredTwentyFourBytesOnly) {
    DatagramEndpoint endpoint;
    ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
    RawSocket peer;
    const sockaddr_in to = AddressOf(endpoint);
    // One byte short of the 12-byte header.
    peer.Send(Bytes(11, 0), to);
    // 12 + 1013 = 1025 bytes, one above the limit. Both refused datagrams go first, so a wrongly
    // accepted one would shift the messages checked below.
    peer.Send(Datagram(0, 1037, 1, 0, Bytes(1013, 1)), to);
    // A bare header is valid and arrives as an empty message.
    peer.Send(Datagram(0, 12, 2, 0), to);
    peer.Send(Datagram(0, 1024, 3, 0, Bytes(1012, 3)), to);
    peer.Send(Datagram(0, 13, 4, 0, Bytes{4}), to);
    ASSERT_TRUE(InboxOf<0>().WaitFor(3));
    const std::vector<Received> got = InboxOf<0>().Messages();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(Bytes{}, got[0].bytes);
    EXPECT_EQ(Bytes(1012, 3), got[1].bytes);
    EXPECT_EQ(Bytes{4}, got[2].bytes);
    EXPECT_TRUE(SameAddress(peer.address, got[0].from));
}

TEST_F(Endpoint, UnreliableMessagesGoOutOnceInTheirDatagrams) {
    DatagramEndpoint endpoint;
    ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
    RawSocket peer;
    for (int size : {0, 1012, 1013, 1})
        ASSERT_TRUE(endpoint.SendTo(peer.address, Pattern(size, 1).data(), size, 1000, 0));
    // With the 12-byte header, 0 gives 12 and 1012 gives 1024. 1013 no longer fits and is split
    // into 1024 and 13, and the last message of 1 gives 13.
    const std::vector<size_t> expected = {12, 1024, 1024, 13, 13};
    for (size_t i = 0; i < expected.size(); ++i) {
        Received datagram;
        ASSERT_TRUE(peer.Next(datagram)) << i;
        EXPECT_EQ(expected[i], datagram.bytes.size()) << i;
        // Zero extra transmissions were asked for, so the reliable flag must be absent.
        EXPECT_EQ(0, HeaderOf(datagram.bytes).flags & DatagramHeader::RELIABLE);
    }
}

TEST_F(Endpoint, MessagesOfEverySizeArriveWholeBetweenEndpoints) {
    DatagramEndpoint sender;
    DatagramEndpoint receiver;
    ASSERT_TRUE(sender.Start(DeliverTo<1>, 0, nullptr));
    ASSERT_TRUE(receiver.Start(DeliverTo<0>, 0, nullptr));
    const std::vector<int> sizes = {0, 1012, 1013, 65523};
    for (int size : sizes) ASSERT_TRUE(sender.SendTo(AddressOf(receiver), Pattern(size, size).data(), size, 200, 5));
    ASSERT_TRUE(InboxOf<0>().WaitFor(sizes.size()));
    std::vector<Received> got = InboxOf<0>().Messages();
    ASSERT_EQ(sizes.size(), got.size());
    // Split messages and resends may finish in another order. The sizes differ and are listed
    // ascending, so sorting by size pairs each message with its expected pattern.
    std::sort(got.begin(), got.end(),
              [](const Received& a, const Received& b) { return a.bytes.size() < b.bytes.size(); });
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(Pattern(sizes[i], sizes[i]), got[i].bytes) << sizes[i];
        EXPECT_EQ(sender.LocalAddress().sin_port, got[i].from.sin_port);
    }
}

TEST_F(Endpoint, RefusesAMessageTheLengthFieldCannotHold) {
    DatagramEndpoint endpoint;
    ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
    // 65524 + 12 header bytes = 65536, one more than 16 bits can hold; 65523 gives exactly 65535.
    const Bytes payload(65524);
    EXPECT_FALSE(endpoint.SendTo(Loopback(9), payload.data(), 65524, 1000, 5));
    EXPECT_TRUE(endpoint.SendTo(Loopback(9), payload.data(), 65523, 1000, 0));
}

std::atomic<int> callbackEntered{0};
std::atomic<int> callbackLeft{0};
std::atomic<int> teardownStarted{0};

// Stays inside the callback until teardown has begun and 200 ms longer, so a destructor that did
// not wait would return while callbackLeft is still 0.
void SlowCallback(sockaddr_in, const unsigned char*, int32_t) {
    callbackEntered = 1;
    while (!teardownStarted) platform::SleepMs(1);
    platform::SleepMs(200);
    callbackLeft = 1;
}

TEST_F(Endpoint, TeardownWaitsForTheCallbackToReturnAndReleasesWhatIsQueued) {
    // Held by pointer so that the test picks the moment of destruction while the sender is still
    // alive.
    auto receiver = std::make_unique<DatagramEndpoint>();
    ASSERT_TRUE(receiver->Start(SlowCallback, 0, nullptr));
    DatagramEndpoint sender;
    ASSERT_TRUE(sender.Start(DeliverTo<1>, 0, nullptr));
    // Enough traffic that records wait in every queue when the receiver goes: the sanitizers
    // report any left behind or released twice.
    for (int i = 0; i < 30; ++i)
        sender.SendTo(AddressOf(*receiver), Pattern(100 + 300 * i, i).data(), 100 + 300 * i, 50, 5);
    // Without a callback in progress, the receiver could go without ever having one to wait for.
    ASSERT_TRUE(testsupport::WaitUntil([] { return callbackEntered != 0; }));
    // Must come before the reset: the callback loops until it sees this, and the destructor waits
    // for the callback.
    teardownStarted = 1;
    receiver.reset();
    EXPECT_TRUE(callbackLeft);
}

}  // namespace
