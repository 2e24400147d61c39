/*
 * Checks how MessageTable finds a text by its number in a file of lines. A test writes a small
 * Language.Txt, opens it and asks through lookup, which returns text the table holds, through
 * Copy, which returns a string, or through preload, which fills the caller's buffer. Messages
 * count from 1, and comment lines and empty lines are skipped.
 */
#include "texts/MessageTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

struct LookupCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold letters,
    // digits or underscores.
    const char* label;
    std::string file;
    int number;
    std::string expected;
};

class MessageLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(MessageLookup, FindsTheCountedLine) {
    TempFolder folder;
    MessageTable table;
    ASSERT_TRUE(table.open(folder.Write("Language.Txt", GetParam().file).c_str()));
    EXPECT_EQ(GetParam().expected, table.lookup(GetParam().number));
}

// Longer than one read of 4999 characters: the line splits into 4999 and 1001, and the remainder
// counts as a message, which makes "next" number 3.
const std::string kLongLine(6000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageLookup,
    ::testing::Values(
        LookupCase{"CommentsAndEmptyLinesDoNotCount", "* one\r\n* two\r\n\r\nfirst\r\nsecond\r\n", 1, "first"},
        LookupCase{"CommentBetweenMessages", "first\r\n*note\r\n\nsecond\r\n", 2, "second"},
        LookupCase{"UnderscoresAreDropped", "Press_the_button__now\r\n", 1, "Pressthebuttonnow"},
        LookupCase{"BareLineFeeds", "one\ntwo\n", 2, "two"},
        LookupCase{"TextEndsAtFirstCarriageReturn", "left\rright\r\n", 1, "left"},
        LookupCase{"LastLineWithoutLineEnd", "one\r\ntwo", 2, "two"},
        LookupCase{"PastTheLastMessageIsEmpty", "one\r\ntwo\r\n", 3, ""},
        LookupCase{"HugeNumberStopsAtEndOfFile", "*\r\none\r\n", 2147483647, ""},
        LookupCase{"LongLineIsReadIn4999Characters", kLongLine + "\r\nnext\r\n", 1, std::string(4999, 'x')},
        LookupCase{"RemainderOfLongLineCountsAsNext", kLongLine + "\r\nnext\r\n", 2, std::string(1001, 'x')}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.label); });

TEST(MessageTable, NumberZeroOrLessLeavesThePreviousText) {
    TempFolder folder;
    MessageTable table;
    ASSERT_TRUE(table.open(folder.Write("Language.Txt", "one\r\ntwo\r\n").c_str()));
    table.lookup(2);
    // A number below 1 selects no line, so the text of the lookup before shows through.
    EXPECT_STREQ("two", table.lookup(0));
    EXPECT_STREQ("two", table.lookup(-3));
}

TEST(MessageTable, MissingFileGivesEmptyTexts) {
    TempFolder folder;
    MessageTable table;
    EXPECT_FALSE(table.open(folder.PathOf("Language.Txt").c_str()));
    EXPECT_STREQ("", table.lookup(1));
    EXPECT_EQ("", table.Copy(187));
    char buffer[MessageTable::kPreloadSize];
    // A non-empty start shows that preload itself writes the terminating null.
    buffer[0] = '?';
    table.preload(81, buffer);
    EXPECT_STREQ("", buffer);
}

TEST(MessageTable, ClosedTableGivesEmptyTexts) {
    TempFolder folder;
    MessageTable table;
    ASSERT_TRUE(table.open(folder.Write("Language.Txt", "one\r\n").c_str()));
    table.close();
    EXPECT_STREQ("", table.lookup(1));
}

TEST(MessageTable, PreloadCutsAt999Characters) {
    TempFolder folder;
    MessageTable table;
    ASSERT_TRUE(table.open(folder.Write("Language.Txt", "short\r\n" + std::string(1500, 'y') + "\r\n").c_str()));
    // One element more than preload may use: the '#' there must survive the line of 1500
    // characters, of which 999 and a null fit.
    std::vector<char> buffer(MessageTable::kPreloadSize + 1, '#');
    table.preload(2, buffer.data());
    EXPECT_EQ(std::string(999, 'y'), buffer.data());
    EXPECT_EQ('#', buffer[MessageTable::kPreloadSize]);
    table.preload(1, buffer.data());
    EXPECT_STREQ("short", buffer.data());
}

// The download thread looks texts up while the main thread does: each must get its own text.
TEST(MessageTable, CopiesOnTwoThreadsStayApart) {
    TempFolder folder;
    std::string file = "* texts\r\n";
    for (int n = 1; n <= 50; ++n) file += "message_" + std::to_string(n) + "\r\n\r\n";
    MessageTable table;
    ASSERT_TRUE(table.open(folder.Write("Language.Txt", file).c_str()));
    auto reader = [&table](int first, int& mismatches) {
        for (int round = 0; round < 200; ++round) {
            // Reader a asks for 1 to 25 and reader b for 26 to 50, so a text that crossed over is
            // a mismatch. The 200 rounds pass over the range eight times.
            const int number = first + round % 25;
            if (table.Copy(number) != "message" + std::to_string(number)) ++mismatches;
        }
    };
    int mismatchesA = 0;
    int mismatchesB = 0;
    std::thread a(reader, 1, std::ref(mismatchesA));
    std::thread b(reader, 26, std::ref(mismatchesB));
    // The counters are plain ints, one per thread; joining first makes it valid to read them here.
    a.join();
    b.join();
    EXPECT_EQ(0, mismatchesA);
    EXPECT_EQ(0, mismatchesB);
}

}  // namespace
