// The stream connection against loopback peers in the test process, over the host's sockets and
// over Winsock under Wine. Its fatal exit throws here, so each failure that ends the program is
// seen to end the call it happens in, after its traces.
#include "download/LoopbackPeer.h"

#include "download/StreamLink.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "platform/Trace.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LinkEnded {};
[[noreturn]] void ThrowLinkEnded() { throw LinkEnded{}; }

class StreamLinkTest : public ::testing::Test {
protected:
    void TearDown() override { link.Disconnect(); }
    std::vector<std::string> Traces() const { return traces.Traces(); }
    bool Traced(const std::string& text) const { return traces.Traced(text); }

    testsupport::TraceCapture traces;
    StreamLink link{ThrowLinkEnded};
};

TEST_F(StreamLinkTest, ARefusedConnectionIsAResultWithoutTraceOrMessage) {
    ASSERT_FALSE(ConnectLink(link, ClosedPort()));
    EXPECT_TRUE(Traces().empty());
    link.Disconnect();
    link.Disconnect();  // the clean-up ran once; the second call has nothing to do
}

// None of these texts is looked up: one is taken as a dotted address, one is too long to hold, and
// the empty one would find this machine. A lookup that failed would end the call.
TEST_F(StreamLinkTest, HostTextsThatNameNoReachableAddressFailTheConnect) {
    for (const std::string& host :
         {std::string("999.1.1.1"), std::string("1host"), std::string(100, 'a'), std::string()}) {
        link.SetHost(host.c_str());
        link.SetPort(80);
        link.SetSocketType(1);
        link.SetWaitModes(true, true);
        EXPECT_EQ(link.Connect(), 0) << host;
    }
    EXPECT_FALSE(Traced("Error 4\r\n"));
}

TEST_F(StreamLinkTest, ANameThatCannotBeResolvedEndsTheProgram) {
    // A label longer than 63 characters names no host anywhere, and no resolver asks the network.
    const std::string host = std::string(64, 'x') + ".invalid";
    link.SetHost(host.c_str());
    link.SetPort(80);
    link.SetSocketType(1);
    link.SetWaitModes(true, true);
    EXPECT_THROW(link.Connect(), LinkEnded);
    EXPECT_EQ(Traces(), std::vector<std::string>{"Error 4\r\n"});
}

TEST_F(StreamLinkTest, SendsAreTracedByteByByteAndAnEmptySendPutsNothingOnTheWire) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(link, peer.Port()));
    link.Send(nullptr, 0);
    const unsigned char version[4] = {1, 2, 3, 0xFF};
    link.Send(version, 4);
    link.Disconnect();
    peer.Join();
    EXPECT_EQ(peer.Received(), std::vector<unsigned char>({1, 2, 3, 0xFF}));

    std::vector<std::string> seen = Traces();
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0].rfind("Byte send [0] - [", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "Sending ");
    EXPECT_EQ(seen[2], "Send Packet!\r\n");
    EXPECT_EQ(seen[3].rfind("Byte send [4] - [", 0), 0u) << seen[3];
    EXPECT_EQ(seen[4], "Sending ");
    const std::vector<std::string> bytes = {"[1] ", "[2] ", "[3] ", "[-1] "};
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 5, seen.begin() + 9), bytes);
    EXPECT_EQ(seen[9], "Send Packet!\r\n");
}

TEST_F(StreamLinkTest, EachSendPausesTenMilliseconds) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(link, peer.Port()));
    const uint32_t start = platform::Ticks();
    for (int i = 0; i < 5; ++i) link.Send(nullptr, 0);
    const uint32_t took = platform::Ticks() - start;
    link.Disconnect();  // before the peer goes, which holds on until the connection closes
    // Five pauses of 10 ms, less what a coarse clock may miss at either end.
    EXPECT_GE(took, 45u);
}

TEST_F(StreamLinkTest, ReceivesWhatThePeerSentAndWaitsForDataWithinTheTimeOut) {
    LoopbackPeer peer({ReceiveBytes(1), SendBytes({7, 8, 9}), HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(link, peer.Port()));
    EXPECT_FALSE(link.WaitForData(50));  // the peer sends only once it has heard from us
    const unsigned char go = 1;
    link.Send(&go, 1);
    ASSERT_TRUE(link.WaitForData(30000));
    std::vector<unsigned char> got;
    while (got.size() < 3) {
        unsigned char buffer[16];
        const int count = link.Receive(buffer, sizeof buffer);
        ASSERT_GT(count, 0);
        got.insert(got.end(), buffer, buffer + count);
    }
    EXPECT_EQ(got, std::vector<unsigned char>({7, 8, 9}));
    link.Disconnect();
}

TEST_F(StreamLinkTest, WithoutReceiveWaitAReceiveReturnsZeroWhenNothingWaits) {
    LoopbackPeer peer({HoldUntilClosed()});
    link.SetHost("127.0.0.1");
    link.SetPort(peer.Port());
    link.SetSocketType(1);
    link.SetWaitModes(true, false);
    ASSERT_EQ(link.Connect(), 1);
    unsigned char byte;
    EXPECT_EQ(link.Receive(&byte, 1), 0);
    EXPECT_FALSE(Traced("Error 1\r\n"));
    link.Disconnect();
}

TEST_F(StreamLinkTest, APeerThatClosesEndsTheProgramAfterItsTraces) {
    LoopbackPeer peer({CloseNow()});
    ASSERT_TRUE(ConnectLink(link, peer.Port()));
    unsigned char byte;
    EXPECT_THROW(link.Receive(&byte, 1), LinkEnded);
    const std::vector<std::string> seen = Traces();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("Error # [", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], "Error 2\r\n");
}

TEST_F(StreamLinkTest, ConnectingAgainReleasesTheEarlierConnection) {
    LoopbackPeer first({HoldUntilClosed()});
    LoopbackPeer second({HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(link, first.Port()));
    ASSERT_TRUE(ConnectLink(link, second.Port()));
    first.Join();  // ends only because the first connection was closed
    EXPECT_TRUE(first.Accepted());
    link.Disconnect();
}

struct Receiver {
    StreamLink* link;
    int result = -1;
};

unsigned ReceiveOneByte(void* argument) {
    auto* receiver = static_cast<Receiver*>(argument);
    unsigned char byte;
    receiver->result = receiver->link->Receive(&byte, 1);
    return 0;
}

TEST_F(StreamLinkTest, AnAbandonedLinkReturnsFromReceiveWithoutEndingTheProgram) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(link, peer.Port()));
    Receiver receiver{&link};
    platform::Thread* thread = platform::StartThread(ReceiveOneByte, &receiver);
    ASSERT_NE(thread, nullptr);
    // Most often the receive waits by then; one that begins only after the abandon returns 0 too.
    platform::SleepMs(100);
    link.Abandon();
    EXPECT_TRUE(platform::WaitThread(thread, 30000));
    platform::ReleaseThread(thread);
    EXPECT_EQ(receiver.result, 0);
    EXPECT_TRUE(link.WaitForData(30000));
    EXPECT_FALSE(Traced("Error 2\r\n"));
    EXPECT_FALSE(Traced("Error 1\r\n"));
}

}  // namespace
