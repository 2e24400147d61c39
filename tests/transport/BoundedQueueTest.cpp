/*
 * Checks that EventList::PushBelow adds an item only while the list holds fewer than the given
 * bound, and that a refusal leaves the size, content and order alone.
 */
#include <gtest/gtest.h>

#include "transport/EventList.h"

namespace {

int items[4];

struct BoundCase {
    int held;
    int most;
    bool taken;
};

class PushBelow : public testing::TestWithParam<BoundCase> {};

TEST_P(PushBelow, TakesTheItemOnlyWhileTheListIsBelowItsBound) {
    const BoundCase& c = GetParam();
    EventList list;
    for (int i = 0; i < c.held; ++i) list.Push(&items[i]);
    // No case holds more than three items, so items[3] is never in the list already.
    EXPECT_EQ(c.taken, list.PushBelow(&items[3], c.most));
    EXPECT_EQ(c.held + (c.taken ? 1 : 0), list.Size());
    // What it held is untouched and still in order.
    void* item = nullptr;
    for (int i = 0; i < c.held; ++i) {
        ASSERT_TRUE(list.TryPop(item));
        EXPECT_EQ(&items[i], item);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PushBelow,
                         testing::Values(BoundCase{0, 1, true}, BoundCase{2, 3, true}, BoundCase{3, 3, false},
                                         BoundCase{2, 0, false}));

}  // namespace
