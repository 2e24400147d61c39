/*
 * Runs the platform layer's events, locks, threads and sockets against real system objects. Thread
 * bodies take one untyped pointer to data on the test's own stack, so a test waits for its
 * thread's work before it returns: through WaitThread where it holds the thread, through an event
 * where the thread is detached. The socket test does its work between NetStartup and NetCleanup.
 */
#include "platform/Network.h"
#include "platform/Socket.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

namespace {

TEST(PlatformEvent, SignalGivenWhileNobodyWaitsStaysPendingForOneWait) {
    platform::Event event;
    event.Set();
    EXPECT_EQ(platform::WaitResult::Signalled, event.Wait(5000));
    // The first wait used up the signal; an event that stayed set would answer Signalled here too.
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

unsigned CountAndSignal(void* argument) {
    auto* events = static_cast<std::pair<std::atomic<int>*, platform::Event*>*>(argument);
    // Counted before the event is set, so the test reads 1 as soon as its wait returns.
    events->first->fetch_add(1);
    events->second->Set();
    return 0;
}

TEST(PlatformThread, ADetachedThreadRunsWithItsArgumentAndLeavesNothingToRelease) {
    std::atomic<int> runs{0};
    platform::Event ran;
    std::pair<std::atomic<int>*, platform::Event*> events{&runs, &ran};
    ASSERT_TRUE(platform::StartDetachedThread(CountAndSignal, &events));
    EXPECT_EQ(platform::WaitResult::Signalled, ran.Wait(30000));
    EXPECT_EQ(1, runs.load());
}

TEST(PlatformSocket, BindsAnyFreePortAndReportsIt) {
    ASSERT_EQ(0, platform::NetStartup());
    {
        // The inner block closes the socket before NetCleanup runs.
        platform::Socket s = platform::Socket::Open(platform::kDatagramSocket);
        ASSERT_TRUE(s.IsOpen());
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = platform::ParseDottedAddress("127.0.0.1");
        ASSERT_TRUE(s.Bind(address));
        // The port was left at zero for Bind; GetName overwrites the address with the one
        // assigned.
        ASSERT_TRUE(s.GetName(address));
        EXPECT_NE(0, ntohs(address.sin_port));
    }
    platform::NetCleanup();
}

}  // namespace
