/*
 * Checks on a single thread that the queue hands untyped pointers back in the order they were
 * pushed, counts them, and reports an empty queue without touching the caller's variable.
 */
#include "transport/PointerQueue.h"

#include <gtest/gtest.h>

namespace {

// Only the addresses matter here; nothing reads or writes the integers.
int a, b, c, d;

TEST(PointerQueue, PopOnEmptyQueueLeavesValueUntouched) {
    PointerQueue queue;
    void* value = &a;
    EXPECT_FALSE(queue.Pop(value));
    EXPECT_EQ(&a, value);
}

TEST(PointerQueue, PushThenPopReturnsThePointerAndEmptiesTheQueue) {
    PointerQueue queue;
    queue.Push(&b);
    void* value = nullptr;
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(&b, value);
    EXPECT_EQ(0, queue.Count());
    EXPECT_FALSE(queue.Pop(value));
    // An emptied queue links the next push as its new head and tail.
    queue.Push(&c);
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(&c, value);
}

TEST(PointerQueue, InterleavedPushesAndPopsKeepArrivalOrder) {
    PointerQueue queue;
    queue.Push(&a);
    queue.Push(&b);
    void* value = nullptr;
    ASSERT_TRUE(queue.Pop(value));
    EXPECT_EQ(&a, value);
    queue.Push(&c);
    queue.Push(&d);
    // Two pushes, one pop and two more pushes leave b, c and d.
    EXPECT_EQ(3, queue.Count());
    for (void* expected : {static_cast<void*>(&b), static_cast<void*>(&c), static_cast<void*>(&d)}) {
        ASSERT_TRUE(queue.Pop(value));
        EXPECT_EQ(expected, value);
    }
    EXPECT_FALSE(queue.Pop(value));
}

}  // namespace
