/*
 * Checks how walking, removing and appending move the single cursor that a CursorList carries.
 * After ToHead or ToTail the first Next stays on that node and reports it, and later calls move
 * on, which is why a walk is ToHead followed by a loop on Next. The helpers fill a list, read it
 * forwards and drain it backwards, so that the links in both directions are compared with the
 * expected order.
 */
#include "transport/CursorList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <vector>

namespace {

// Values are indices into a fixed array, so a test can tell which node it is on.
int values[8];

// Valid only for pointers into values, since it subtracts the start of the array.
int IndexOf(void* value) { return static_cast<int>(static_cast<int*>(value) - values); }

// n may be at most 8, the size of values. Append moves the cursor, so callers set it with ToHead
// or ToTail before they walk.
void Fill(CursorList& list, int n) {
    for (int i = 0; i < n; ++i) list.Append(&values[i]);
}

// Uses the list's own cursor, so the position the caller had is lost.
std::vector<int> Walk(CursorList& list) {
    std::vector<int> seen;
    list.ToHead();
    while (list.Next()) seen.push_back(IndexOf(list.Current()));
    return seen;
}

// Removing the tail moves the cursor to its predecessor, so this follows the backward links.
std::vector<int> DrainFromTail(CursorList& list) {
    std::vector<int> seen;
    list.ToTail();
    // Reads Current without calling Next and ends when it is null, which leaves the list empty.
    while (list.Current() != nullptr) {
        seen.push_back(IndexOf(list.Current()));
        list.RemoveCurrent();
    }
    return seen;
}

struct RemovalCase {
    const char* name;
    int size;
    std::set<int> removed;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class CursorWalk : public ::testing::TestWithParam<RemovalCase> {};

// A forward walk that removes some nodes as it meets them still visits every node exactly once,
// and the list afterwards holds exactly the others, linked both ways.
TEST_P(CursorWalk, RemovingDuringWalkVisitsEachNodeOnce) {
    const RemovalCase& c = GetParam();
    CursorList list;
    Fill(list, c.size);

    std::vector<int> visited;
    list.ToHead();
    while (list.Next()) {
        int index = IndexOf(list.Current());
        visited.push_back(index);
        // The index was read before the node goes. With 1 and 2 removed out of five, the walk
        // still has to see 0, 1, 2, 3, 4.
        if (c.removed.count(index) != 0) list.RemoveCurrent();
    }

    std::vector<int> all, kept;
    for (int i = 0; i < c.size; ++i) {
        all.push_back(i);
        if (c.removed.count(i) == 0) kept.push_back(i);
    }
    EXPECT_EQ(all, visited);
    EXPECT_EQ(static_cast<int>(kept.size()), list.Count());
    EXPECT_EQ(kept, Walk(list));

    // Draining yields the last node first: for headMiddleTail the kept nodes are 1, 3 and the
    // drain gives 3, 1.
    std::reverse(kept.begin(), kept.end());
    EXPECT_EQ(kept, DrainFromTail(list));
    EXPECT_EQ(0, list.Count());
}

INSTANTIATE_TEST_SUITE_P(Removals, CursorWalk,
                         ::testing::Values(RemovalCase{"none", 4, {}}, RemovalCase{"head", 4, {0}},
                                           RemovalCase{"twoHeadsInARow", 4, {0, 1}}, RemovalCase{"middle", 4, {1}},
                                           RemovalCase{"adjacentMiddles", 5, {1, 2}}, RemovalCase{"tail", 4, {3}},
                                           RemovalCase{"headMiddleTail", 5, {0, 2, 4}}, RemovalCase{"onlyNode", 1, {0}},
                                           RemovalCase{"everyNode", 5, {0, 1, 2, 3, 4}}),
                         [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

TEST(CursorList, RemovingTheTailEndsTheWalk) {
    CursorList list;
    Fill(list, 3);
    list.ToTail();
    ASSERT_TRUE(list.Next());
    list.RemoveCurrent();
    // The cursor falls back from 2 to 1, a node that lies behind a forward walk, so Next has to
    // return false instead of reporting 1.
    EXPECT_EQ(&values[1], list.Current());
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(CursorList::Fresh, list.State());
    EXPECT_EQ((std::vector<int>{0, 1}), Walk(list));
}

TEST(CursorList, RemovingTheHeadStaysOnTheNewHead) {
    CursorList list;
    Fill(list, 3);
    list.ToHead();
    ASSERT_TRUE(list.Next());
    list.RemoveCurrent();
    EXPECT_EQ(CursorList::Fresh, list.State());
    // The removal left the cursor fresh on node 1, so this Next reports that node and does not
    // step past it to 2.
    ASSERT_TRUE(list.Next());
    EXPECT_EQ(&values[1], list.Current());
}

TEST(CursorList, NextOnEmptyListStaysFalseAndFresh) {
    CursorList list;
    list.ToHead();
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(CursorList::Fresh, list.State());
    EXPECT_FALSE(list.Next());
    EXPECT_EQ(nullptr, list.Current());
    // With no current node the removal does nothing, and the count stays at zero.
    list.RemoveCurrent();
    EXPECT_EQ(0, list.Count());
}

TEST(CursorList, AppendToEmptyListLeavesCursorOnTheNewNode) {
    CursorList list;
    list.Append(&values[5]);
    EXPECT_EQ(1, list.Count());
    ASSERT_TRUE(list.Next());
    EXPECT_EQ(&values[5], list.Current());
    EXPECT_FALSE(list.Next());
    EXPECT_EQ((std::vector<int>{5}), Walk(list));
}

TEST(CursorList, AppendDuringWalkMovesTheCursorToTheNewNode) {
    CursorList list;
    Fill(list, 2);
    std::vector<int> seen;
    list.ToHead();
    while (list.Next()) {
        seen.push_back(IndexOf(list.Current()));
        // Appending while on node 0 puts the cursor on node 2, still unreported, so the next call
        // gives 2 and the walk never meets node 1.
        if (seen.size() == 1) list.Append(&values[2]);
    }
    EXPECT_EQ((std::vector<int>{0, 2}), seen);
    EXPECT_EQ(3, list.Count());
}

}  // namespace
