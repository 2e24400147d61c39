// The owning socket and the one resolver, over the host's sockets and over Winsock under Wine.
#include "platform/Network.h"
#include "platform/Socket.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>

namespace {

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, platform::NetStartup()); }
    void TearDown() override { platform::NetCleanup(); }

    // A datagram socket bound to the loopback port given (0: any free one), and the port it got.
    static platform::Socket BoundTo(uint16_t port, uint16_t& bound) {
        platform::Socket s = platform::Socket::Open(platform::kDatagramSocket);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!s.Bind(address) || !s.GetName(address)) return platform::Socket();
        bound = ntohs(address.sin_port);
        return s;
    }
};

// The port is free again only once its socket is closed.
TEST_F(SocketTest, ClosesWhenItsLastOwnerGoes) {
    uint16_t port = 0;
    platform::Socket moved;
    {
        platform::Socket first = BoundTo(0, port);
        ASSERT_TRUE(first.IsOpen());
        moved = std::move(first);
        EXPECT_FALSE(first.IsOpen());
        platform::Socket second = std::move(moved);
        EXPECT_FALSE(moved.IsOpen());
        uint16_t again = 0;
        EXPECT_FALSE(BoundTo(port, again).IsOpen()) << "still held by the socket moved to";
    }
    uint16_t again = 0;
    EXPECT_TRUE(BoundTo(port, again).IsOpen());
    EXPECT_EQ(port, again);
}

TEST_F(SocketTest, AClosedSocketFailsEveryCallAtOnce) {
    uint16_t port = 0;
    platform::Socket s = BoundTo(0, port);
    s.Close();
    s.Close();  // nothing left to close
    EXPECT_FALSE(s.IsOpen());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char byte = 0;
    EXPECT_FALSE(s.Bind(address));
    EXPECT_FALSE(s.Connect(address));
    EXPECT_EQ(-1, s.Send(&byte, 1));
    EXPECT_EQ(-1, s.Receive(&byte, 1));
    EXPECT_EQ(-1, s.SendTo(&byte, 1, address));
    EXPECT_EQ(-1, s.ReceiveFrom(&byte, 1, address));
    EXPECT_NE(0, platform::LastSocketError());
    EXPECT_FALSE(platform::WouldBlock(platform::LastSocketError()));
    // The failure is what a following receive meets, so the wait does not hide it.
    EXPECT_TRUE(s.WaitReadable(30000));
}

struct BlockedReceive {
    platform::Socket* socket;
    std::atomic<int> result{1};
};

unsigned ReceiveOne(void* argument) {
    auto* receive = static_cast<BlockedReceive*>(argument);
    sockaddr_in from{};
    unsigned char byte;
    receive->result = receive->socket->ReceiveFrom(&byte, 1, from);
    return 0;
}

TEST_F(SocketTest, AbortingWakesAThreadThatWaitsInAReceive) {
    uint16_t port = 0;
    platform::Socket s = BoundTo(0, port);
    BlockedReceive receive{&s};
    platform::Thread* thread = platform::StartThread(ReceiveOne, &receive);
    ASSERT_NE(nullptr, thread);
    EXPECT_FALSE(platform::WaitThread(thread, 100));  // nothing to receive: it waits
    s.Abort();
    EXPECT_TRUE(platform::WaitThread(thread, 30000));
    platform::ReleaseThread(thread);
    EXPECT_GE(0, receive.result.load());  // nothing received: an error, or the end
}

// Network order, as the resolver gives addresses.
uint32_t Address(unsigned a, unsigned b, unsigned c, unsigned d) { return htonl(a << 24 | b << 16 | c << 8 | d); }

TEST_F(SocketTest, TheResolverTakesATextThatBeginsWithADigitAsDottedWithoutAnyLookup) {
    struct Case {
        const char* host;
        platform::HostLookup lookup;
        uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", platform::HostLookup::Found, Address(127, 0, 0, 1)},
        {"10.20.30.40", platform::HostLookup::Found, Address(10, 20, 30, 40)},
        {"localhost", platform::HostLookup::Found, Address(127, 0, 0, 1)},
        // Begins with a digit: no name lookup, which would find nothing either.
        {"999.1.1.1", platform::HostLookup::NotDotted, 0},
        {"1host", platform::HostLookup::NotDotted, 0},
        // The one address inet_addr cannot tell from a text that is none.
        {"255.255.255.255", platform::HostLookup::NotDotted, 0},
        // A label longer than 63 characters names no host, and no resolver asks the network.
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid", platform::HostLookup::NotFound, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(c.lookup, platform::FindHostAddress(c.host, address)) << c.host;
        if (c.lookup == platform::HostLookup::Found) {
            EXPECT_EQ(c.address, address) << c.host;
        }
    }
}

}  // namespace
