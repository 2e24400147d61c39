#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "LossyRelay.h"
#include "LoopbackTools.h"
#include "transport/DatagramEndpoint.h"
#include "platform/Network.h"

namespace {

// Resends come quickly so that a lossy run stays short; five extra transmissions as the patcher uses.
constexpr uint32_t kResendInterval = 40;
constexpr int32_t kExtraTransmissions = 5;

// The message sizes one side sends: singles up to the largest and split ones. 65 datagrams in all,
// fewer than the 100 sequence numbers a receiver remembers, so a late duplicate is always known.
std::vector<int> MessageSizes() {
    std::vector<int> sizes;
    for (int i = 0; i < 40; ++i) sizes.push_back(4 + i * 25);
    sizes.push_back(1012);
    sizes.push_back(1013);
    sizes.push_back(3000);
    sizes.push_back(20000);
    return sizes;
}

// Each message starts with its number, so the receiver can tell which one arrived.
Bytes Message(int number, int size) {
    Bytes bytes = Pattern(size, static_cast<uint32_t>(number));
    std::memcpy(bytes.data(), &number, sizeof number);
    return bytes;
}

int NumberOf(const Bytes& bytes) {
    int number = -1;
    if (bytes.size() >= sizeof number) std::memcpy(&number, bytes.data(), sizeof number);
    return number;
}

struct RelayCase {
    const char* name;
    LossProfile profile;
    std::vector<int> sizes;
};

void PrintTo(const RelayCase& c, std::ostream* os) { *os << c.name; }

class ThroughLossyRelay : public testing::TestWithParam<RelayCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::NetStartup());
        InboxOf<0>().Clear();
        InboxOf<1>().Clear();
    }
    void TearDown() override { platform::NetCleanup(); }
};

void ExpectEachOnce(Inbox& inbox, const std::vector<int>& sizes, const sockaddr_in& relaySide) {
    std::map<int, int> seen;
    for (const Received& message : inbox.Messages()) {
        const int number = NumberOf(message.bytes);
        ++seen[number];
        ASSERT_GE(number, 0);
        ASSERT_LT(number, static_cast<int>(sizes.size()));
        EXPECT_EQ(Message(number, sizes[static_cast<size_t>(number)]), message.bytes) << number;
        EXPECT_TRUE(SameAddress(relaySide, message.from));
    }
    EXPECT_EQ(sizes.size(), seen.size());
    for (const auto& [number, times] : seen) EXPECT_EQ(1, times) << "message " << number;
}

TEST_P(ThroughLossyRelay, EveryMessageIsDeliveredExactlyOnce) {
    const RelayCase& c = GetParam();
    DatagramEndpoint a;
    DatagramEndpoint b;
    ASSERT_TRUE(a.Start(DeliverTo<0>, 0, "127.0.0.1"));
    ASSERT_TRUE(b.Start(DeliverTo<1>, 0, "127.0.0.1"));
    LossyRelay relay(c.profile, a.LocalAddress(), b.LocalAddress());

    for (size_t i = 0; i < c.sizes.size(); ++i) {
        const int size = c.sizes[i];
        const Bytes message = Message(static_cast<int>(i), size);
        ASSERT_TRUE(a.SendTo(relay.Front(), message.data(), size, kResendInterval, kExtraTransmissions));
        ASSERT_TRUE(b.SendTo(relay.Back(), message.data(), size, kResendInterval, kExtraTransmissions));
    }
    ASSERT_TRUE(InboxOf<1>().WaitFor(c.sizes.size()));
    ASSERT_TRUE(InboxOf<0>().WaitFor(c.sizes.size()));
    // Resends and delayed duplicates still on their way would show up as second deliveries.
    ASSERT_TRUE(relay.WaitQuiet(1000));

    ExpectEachOnce(InboxOf<1>(), c.sizes, relay.Back());
    ExpectEachOnce(InboxOf<0>(), c.sizes, relay.Front());
    const RelayCounts counts = relay.Counts();
    // The profile really did what it says, or the case proves nothing.
    EXPECT_EQ(c.profile.dropPercent > 0, counts.dropped > 0);
    EXPECT_EQ(c.profile.duplicatePercent > 0, counts.duplicated > 0);
    EXPECT_EQ(c.profile.maxDelayMs > 0, counts.overtaken > 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ThroughLossyRelay,
                         testing::Values(RelayCase{"Clean", {1, 0, 0, 0}, MessageSizes()},
                                         RelayCase{"Lossy", {2, 30, 0, 0}, MessageSizes()},
                                         RelayCase{"Duplicating", {3, 0, 30, 0}, MessageSizes()},
                                         RelayCase{"Reordering", {4, 0, 0, 25}, MessageSizes()},
                                         RelayCase{"Everything", {5, 25, 15, 25}, MessageSizes()},
                                         RelayCase{"Harsh", {6, 50, 20, 10}, MessageSizes()},
                                         RelayCase{"LargestMessageReordered", {7, 20, 10, 30}, {65523}}),
                         [](const testing::TestParamInfo<RelayCase>& info) { return info.param.name; });

}  // namespace
