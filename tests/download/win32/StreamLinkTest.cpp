// patchLink against loopback peers in the test process.
#include "LoopbackPeer.h"
#include "Workspace.h"
#include "support/WaitUntil.h"

#include "download/win32/StreamLink.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// patchLink is one object for the whole process, so each test ends by disconnecting it and the
// next starts without its connection.
class StreamLinkTest : public ::testing::Test {
protected:
    Workspace workspace;
    void TearDown() override { patchLink.Disconnect(); }
};

TEST_F(StreamLinkTest, ARefusedConnectionIsAResultWithoutTraceOrMessage) {
    ASSERT_FALSE(ConnectPatchLink(ClosedPort()));
    EXPECT_TRUE(Workspace::Traces().empty());
    patchLink.Disconnect();
    patchLink.Disconnect();  // the clean-up ran once; the second call has nothing to do
}

// Neither text is looked up: one is taken as a dotted address, the other is too long to hold.
// A lookup of either would fail and end the test process.
TEST_F(StreamLinkTest, HostTextsThatNameNoReachableAddressFailTheConnect) {
    for (const std::string& host : {std::string("999.1.1.1"), std::string(100, 'a'), std::string()}) {
        patchLink.SetHost(host.c_str());
        patchLink.SetPort(80);
        patchLink.SetSocketType(1);
        patchLink.SetWaitModes(true, true);
        EXPECT_EQ(patchLink.Connect(), 0) << host;
    }
    EXPECT_FALSE(Workspace::Traced("Error 4\r\n"));
}

TEST_F(StreamLinkTest, SendsAreTracedByteByByteAndAnEmptySendPutsNothingOnTheWire) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectPatchLink(peer.Port()));
    SendToPatchServer(nullptr, 0);
    const unsigned char version[4] = {1, 2, 3, 0xFF};
    SendToPatchServer(version, 4);
    // The peer's script ends when the link closes, so Disconnect comes before Join, and Join
    // before Received is read.
    patchLink.Disconnect();
    peer.Join();
    EXPECT_EQ(peer.Received(), std::vector<unsigned char>({1, 2, 3, 0xFF}));

    std::vector<std::string> traces = Workspace::Traces();
    // The empty send leaves three traces (0 to 2) and the 4-byte send seven (3 to 9): its heading,
    // one that is not checked here, one for each byte, and the closing line.
    ASSERT_EQ(traces.size(), 10u);
    EXPECT_EQ(traces[0].rfind("Byte send [0] - [", 0), 0u) << traces[0];
    EXPECT_EQ(traces[1], "Sending ");
    EXPECT_EQ(traces[2], "Send Packet!\r\n");
    EXPECT_EQ(traces[3].rfind("Byte send [4] - [", 0), 0u) << traces[3];
    // 0xFF shows as -1 because the bytes are traced as signed values.
    const std::vector<std::string> bytes = {"[1] ", "[2] ", "[3] ", "[-1] "};
    EXPECT_EQ(std::vector<std::string>(traces.begin() + 5, traces.begin() + 9), bytes);
    EXPECT_EQ(traces[9], "Send Packet!\r\n");
}

TEST_F(StreamLinkTest, ConnectingAgainReleasesTheEarlierConnection) {
    LoopbackPeer first({HoldUntilClosed()});
    LoopbackPeer second({HoldUntilClosed()});
    ASSERT_TRUE(ConnectPatchLink(first.Port()));
    ASSERT_TRUE(ConnectPatchLink(second.Port()));
    first.Join();  // ends only because the first connection was closed
    EXPECT_TRUE(first.Accepted());
    // TearDown runs only after the peers are destroyed; with the link still open, the destructor
    // of second would wait in Join until its 30-second receive limit.
    patchLink.Disconnect();
}

TEST_F(StreamLinkTest, AbandonedLinkReturnsFromReceiveWithoutEndingTheProgram) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectPatchLink(peer.Port()));
    platform::Thread* receiver = platform::StartThread(
        [](void*) -> unsigned {
            unsigned char byte;
            return static_cast<unsigned>(patchLink.Receive(&byte, 1));
        },
        nullptr);
    // Accepted says only that the peer is connected, not how far the receiver has got, so Abandon
    // may come before or during Receive.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.Accepted(); }));
    patchLink.Abandon();
    EXPECT_TRUE(platform::WaitThread(receiver, 30000));
    platform::ReleaseThread(receiver);
    EXPECT_FALSE(Workspace::Traced("Error 2\r\n"));
    EXPECT_FALSE(Workspace::Traced("Error 1\r\n"));
}

void ReceiveUntilThePeerCloses() {
    platform::SetTraceSink([](const char* text) { std::fputs(text, stderr); });
    ErrorBoxWatcher watcher(true);
    // The pause gives the client time to be waiting in Receive when the connection closes.
    LoopbackPeer peer({PauseMs(100), CloseNow()});
    if (!ConnectPatchLink(peer.Port())) std::exit(1);
    unsigned char byte;
    patchLink.Receive(&byte, 1);
    std::exit(2);
}

TEST_F(StreamLinkTest, APeerThatClosesEndsTheProgramWithMessage85AndExitCode233) {
    // The child must both exit with 233 and have the watcher's line on stderr; either one alone
    // fails the test.
    EXPECT_EXIT(ReceiveUntilThePeerCloses(), ::testing::ExitedWithCode(233), "error box: Message 85");
}

}  // namespace
