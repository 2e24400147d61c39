#include "transport/EventList.h"

#include <gtest/gtest.h>

namespace {

int first, second;

// Long enough never to expire on a slow machine: a test that waits it out has failed.
constexpr uint32_t kGenerous = 30000;

TEST(EventList, WaitPopOnEmptyListWithoutSignalTimesOut) {
    EventList list;
    void* item = &first;
    EXPECT_FALSE(list.WaitPop(20, item));
    EXPECT_EQ(&first, item);
}

TEST(EventList, WaitPopReturnsSignalledItemWithoutWaitingOut) {
    EventList list;
    list.PushAndSignal(&first);
    void* item = nullptr;
    ASSERT_TRUE(list.WaitPop(kGenerous, item));
    EXPECT_EQ(&first, item);
    EXPECT_EQ(0, list.Size());
}

TEST(EventList, WaitPopTakesQueuedItemWithoutNeedingASignal) {
    EventList list;
    list.Push(&first);
    list.Push(&second);
    void* item = nullptr;
    ASSERT_TRUE(list.WaitPop(kGenerous, item));
    EXPECT_EQ(&first, item);
    ASSERT_TRUE(list.TryPop(item));
    EXPECT_EQ(&second, item);
    EXPECT_FALSE(list.TryPop(item));
}

// The item announced by the signal was taken by a poller: the pending signal wakes the next
// WaitPop at once, on an empty list, and it reports "nothing yet".
TEST(EventList, PendingSignalOnEmptyListGivesFalseAtOnce) {
    EventList list;
    list.PushAndSignal(&first);
    void* item = nullptr;
    ASSERT_TRUE(list.TryPop(item));
    item = &second;
    EXPECT_FALSE(list.WaitPop(kGenerous, item));
    EXPECT_EQ(&second, item);
}

}  // namespace
