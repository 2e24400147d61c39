#include "transport/EventList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Clock.h"
#include "platform/Threads.h"

namespace {

constexpr uint32_t kGenerous = 30000;

struct Handoff {
    EventList list;
    platform::Event started;
    void* received = nullptr;
    bool got = false;
};

unsigned WaitForOne(void* argument) {
    Handoff* handoff = static_cast<Handoff*>(argument);
    handoff->started.Set();
    handoff->got = handoff->list.WaitPop(kGenerous, handoff->received);
    return 0;
}

TEST(EventListThreads, SignalWakesAWaitingThread) {
    int item = 0;
    Handoff handoff;
    platform::Thread* consumer = platform::StartThread(WaitForOne, &handoff);
    ASSERT_NE(nullptr, consumer);
    ASSERT_EQ(platform::WaitResult::Signalled, handoff.started.Wait(kGenerous));
    platform::SleepMs(20);  // most likely blocked in the wait by now; correct either way
    handoff.list.PushAndSignal(&item);
    ASSERT_TRUE(platform::WaitThread(consumer, kGenerous));
    platform::ReleaseThread(consumer);
    EXPECT_TRUE(handoff.got);
    EXPECT_EQ(&item, handoff.received);
}

constexpr int kProducers = 4;
constexpr int kItemsEach = 2000;

// Each item is a (producer, sequence) cell; the consumer sees the address and finds both.
struct Traffic {
    EventList list;
    int cells[kProducers][kItemsEach];
    std::atomic<int> finished{0};
};

struct Producer {
    Traffic* traffic;
    int id;
};

unsigned Produce(void* argument) {
    Producer* producer = static_cast<Producer*>(argument);
    for (int i = 0; i < kItemsEach; ++i) {
        int* cell = &producer->traffic->cells[producer->id][i];
        *cell = i;  // written before the push: the consumer must read it through the list's lock
        if (i % 3 == 0) producer->traffic->list.Push(cell);
        else producer->traffic->list.PushAndSignal(cell);
    }
    producer->traffic->finished.fetch_add(1);
    return 0;
}

// Many producers, one waiting consumer: every item arrives exactly once, each producer's items in
// the order pushed, with nothing lost to a signal that found the list already drained.
TEST(EventListThreads, ProducersAndWaitingConsumerLoseNothing) {
    Traffic traffic;
    Producer producers[kProducers];
    platform::Thread* threads[kProducers];
    for (int p = 0; p < kProducers; ++p) {
        producers[p] = Producer{&traffic, p};
        threads[p] = platform::StartThread(Produce, &producers[p]);
        ASSERT_NE(nullptr, threads[p]);
    }

    std::vector<int> nextExpected(kProducers, 0);
    int received = 0;
    while (received < kProducers * kItemsEach) {
        void* item = nullptr;
        if (!traffic.list.WaitPop(50, item)) {
            // Items pushed without a signal are found by the next call; an empty list after every
            // producer has finished means items were lost.
            if (traffic.finished.load() == kProducers && traffic.list.Size() == 0) break;
            continue;
        }
        int* cell = static_cast<int*>(item);
        int offset = static_cast<int>(cell - &traffic.cells[0][0]);
        int p = offset / kItemsEach;
        ASSERT_EQ(nextExpected[p], offset % kItemsEach);
        ASSERT_EQ(nextExpected[p], *cell);
        ++nextExpected[p];
        ++received;
    }
    for (platform::Thread* thread : threads) {
        ASSERT_TRUE(platform::WaitThread(thread, kGenerous));
        platform::ReleaseThread(thread);
    }
    EXPECT_EQ(kProducers * kItemsEach, received);
    EXPECT_EQ(0, traffic.list.Size());
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(kItemsEach, nextExpected[p]);
}

}  // namespace
