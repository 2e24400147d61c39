#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(PlatformEvent, SignalGivenWhileNobodyWaitsStaysPendingForOneWait) {
    platform::Event event;
    event.Set();
    EXPECT_EQ(platform::WaitResult::Signalled, event.Wait(5000));
    EXPECT_EQ(platform::WaitResult::TimedOut, event.Wait(20));
}

TEST(PlatformLock, OwningThreadMayEnterAgain) {
    platform::Lock lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();
    lock.Leave();
}

unsigned SetFlag(void* argument) {
    static_cast<std::atomic<int>*>(argument)->store(1);
    return 0;
}

TEST(PlatformThread, RunsAndIsWaitedFor) {
    std::atomic<int> flag{0};
    platform::Thread* thread = platform::StartThread(SetFlag, &flag);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(platform::WaitThread(thread, 10000));
    platform::ReleaseThread(thread);
    EXPECT_EQ(1, flag.load());
}

TEST(PlatformSocket, BindsAnyFreePortAndReportsIt) {
    ASSERT_EQ(0, platform::NetStartup());
    platform::SocketHandle s = platform::OpenUdpSocket();
    ASSERT_NE(platform::kInvalidSocket, s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = platform::ParseDottedAddress("127.0.0.1");
    ASSERT_TRUE(platform::BindSocket(s, address));
    ASSERT_TRUE(platform::GetSocketName(s, address));
    EXPECT_NE(0, ntohs(address.sin_port));
    platform::CloseSocket(s);
    platform::NetCleanup();
}

}  // namespace
