#include <gtest/gtest.h>

#include <set>

#include "LoopbackTools.h"
#include "transport/DatagramEndpoint.h"
#include "platform/Network.h"

namespace {

// Message i: its number in its first two bytes; every tenth one is split.
Bytes MessageOf(int i) {
    Bytes payload = Pattern(i % 10 == 0 ? 3000 : 20, static_cast<uint32_t>(i));
    payload[0] = static_cast<unsigned char>(i);
    payload[1] = static_cast<unsigned char>(i >> 8);
    return payload;
}

struct PaceCase {
    WorkerPace sender;
    WorkerPace receiver;
};

class EndpointPace : public testing::TestWithParam<PaceCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::NetStartup());
        InboxOf<20>().Clear();
    }
    void TearDown() override { platform::NetCleanup(); }
};

TEST_P(EndpointPace, EveryMessageOfABurstArrivesOnce) {
    // More messages than one described pass takes, single and split, submitted at once. Fewer than
    // the 100 sequences a peer's recent list remembers: a receiver that lags behind the resends of a
    // longer burst (as under Wine) would rightly deliver a forgotten sequence again.
    constexpr int kMessages = 90;
    DatagramEndpoint receiver(GetParam().receiver);
    DatagramEndpoint sender(GetParam().sender);
    ASSERT_TRUE(receiver.Start(DeliverTo<20>, 0, "127.0.0.1"));
    ASSERT_TRUE(sender.Start(DeliverTo<21>, 0, "127.0.0.1"));
    const sockaddr_in to = Loopback(ntohs(receiver.LocalAddress().sin_port));
    for (int i = 0; i < kMessages; ++i) {
        const Bytes payload = MessageOf(i);
        ASSERT_TRUE(sender.SendTo(to, payload.data(), static_cast<int>(payload.size()), 200, 10));
    }
    ASSERT_TRUE(InboxOf<20>().WaitFor(kMessages));
    std::set<int> seen;
    for (const Received& message : InboxOf<20>().Messages()) {
        const int i = message.bytes[0] | message.bytes[1] << 8;
        EXPECT_EQ(MessageOf(i), message.bytes) << i;
        EXPECT_TRUE(seen.insert(i).second) << "message " << i << " twice";
    }
    EXPECT_EQ(static_cast<size_t>(kMessages), seen.size());
}

INSTANTIATE_TEST_SUITE_P(Paces, EndpointPace,
                         testing::Values(PaceCase{WorkerPace::OnePerPass, WorkerPace::OnePerPass},
                                         PaceCase{WorkerPace::WholeQueues, WorkerPace::WholeQueues},
                                         PaceCase{WorkerPace::WholeQueues, WorkerPace::OnePerPass}));

}  // namespace
