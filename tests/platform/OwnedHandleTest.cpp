// The owning rule on a counted stand-in: every route a handle takes releases it exactly once.
#include "platform/OwnedHandle.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

// Two "none" values, as Win32 kernel handles have; handle 13 is one the system refuses to release.
constexpr int kNone = -1;
constexpr int kOtherNone = -2;
constexpr int kRefused = 13;

std::map<int, int> releases;

struct CountedTraits {
    using Value = int;
    static Value Empty() { return kNone; }
    static bool IsValid(Value value) { return value != kNone && value != kOtherNone; }
    static bool Close(Value value) {
        ++releases[value];
        return value != kRefused;
    }
};
using Counted = platform::OwnedHandle<CountedTraits>;

class OwnedHandleTest : public ::testing::Test {
protected:
    void SetUp() override { releases.clear(); }
};

TEST_F(OwnedHandleTest, EveryRouteReleasesEachHandleOnce) {
    {
        Counted ended(1);  // released by its owner's end
        Counted moved(2);
        Counted taker(std::move(moved));  // the moved-from owner ends holding nothing
        EXPECT_FALSE(moved);
        EXPECT_EQ(taker.Get(), 2);

        Counted replaced(3);
        Counted source(4);
        replaced = std::move(source);  // 3 goes at once, 4 changes owner
        EXPECT_EQ(releases[3], 1);
        EXPECT_EQ(replaced.Get(), 4);

        Counted self(5);
        Counted& alias = self;
        self = std::move(alias);  // a self-move keeps the handle
        EXPECT_EQ(self.Get(), 5);
        EXPECT_EQ(releases[5], 0);

        Counted closed(6);
        EXPECT_TRUE(closed.Close());
        EXPECT_FALSE(closed);
        EXPECT_TRUE(closed.Close());  // nothing left to release

        Counted handedOver(7);
        EXPECT_EQ(handedOver.Release(), 7);
        EXPECT_FALSE(handedOver);
    }
    const std::map<int, int> once{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
    EXPECT_EQ(releases, once);  // 7 belongs to whoever took it
}

TEST_F(OwnedHandleTest, NoneValuesAreNeverReleased) {
    {
        Counted empty;
        Counted failed(kNone);
        Counted otherFailed(kOtherNone);
        EXPECT_FALSE(empty);
        EXPECT_FALSE(failed);
        EXPECT_FALSE(otherFailed);
        // Whichever "none" came in, an empty owner shows the one value callers test against.
        EXPECT_EQ(otherFailed.Get(), kNone);
        EXPECT_TRUE(otherFailed.Close());
    }
    EXPECT_TRUE(releases.empty());
}

TEST_F(OwnedHandleTest, CloseReportsARefusedReleaseAndDoesNotTryAgain) {
    {
        Counted refused(kRefused);
        EXPECT_FALSE(refused.Close());
        EXPECT_FALSE(refused);
    }
    EXPECT_EQ(releases[kRefused], 1);
}

}  // namespace
