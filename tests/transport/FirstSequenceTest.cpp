// Its own executable: it needs a process in which no datagram has been framed yet.
#include <gtest/gtest.h>

#include "LoopbackTools.h"
#include "transport/DatagramEndpoint.h"
#include "platform/Network.h"

namespace {

// The sequence count belongs to the process, so the numbers below hold only if nothing was framed
// before this test.
TEST(FirstSequence, FirstDatagramOfTheProcessCarriesZeroAndAcknowledgementsDoNotCount) {
    ASSERT_EQ(0, platform::NetStartup());
    {
        DatagramEndpoint endpoint;
        ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
        RawSocket peer;
        const sockaddr_in to = Loopback(ntohs(endpoint.LocalAddress().sin_port));
        // Makes the endpoint frame an acknowledgement before its first message. If that took a
        // number from the count, "a" would carry 1 instead of 0.
        peer.Send(Datagram(DatagramHeader::RELIABLE, 13, 77, 0, Bytes{1}), to);
        Received ack;
        ASSERT_TRUE(peer.Next(ack));
        // The acknowledgement repeats the peer's sequence 77 and has 0 in its length field.
        EXPECT_EQ(Datagram(DatagramHeader::ACK, 0, 77, 0), ack.bytes);

        // With no extra transmissions, no resend can slip in between the two datagrams read below.
        ASSERT_TRUE(endpoint.SendTo(peer.address, "a", 1, 1000, 0));
        ASSERT_TRUE(endpoint.SendTo(peer.address, "b", 1, 1000, 0));
        Received first, second;
        ASSERT_TRUE(peer.Next(first));
        ASSERT_TRUE(peer.Next(second));
        EXPECT_EQ(0u, HeaderOf(first.bytes).sequence);
        EXPECT_EQ(1u, HeaderOf(second.bytes).sequence);
    }
    {
        // A new endpoint continues the count.
        DatagramEndpoint endpoint;
        ASSERT_TRUE(endpoint.Start(DeliverTo<0>, 0, nullptr));
        RawSocket peer;
        ASSERT_TRUE(endpoint.SendTo(peer.address, "c", 1, 1000, 0));
        Received third;
        ASSERT_TRUE(peer.Next(third));
        EXPECT_EQ(2u, HeaderOf(third.bytes).sequence);
    }
    platform::NetCleanup();
}

}  // namespace
