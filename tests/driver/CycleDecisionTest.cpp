// What each thing the download thread tells the patch loop leads to, one cycle at a time.
#include "driver/CycleDecision.h"

#include <gtest/gtest.h>

namespace {

const char* Named(AnswerWay way) {
    switch (way) {
    case AnswerWay::Wait:
        return "wait";
    case AnswerWay::SendVersion:
        return "send version";
    case AnswerWay::FailOver:
        return "fail over";
    case AnswerWay::GiveUp:
        return "abandon, fail over";
    }
    return "none";
}

TEST(CycleDecisionTest, TheAnswerBeforeTheVersion) {
    struct Case {
        const char* name;
        bool answered, failed;
        uint32_t waitedMs;
        const char* expected;
    };
    const Case cases[] = {
        {"Nothing yet", false, false, 0, "wait"},
        {"Nothing at the limit", false, false, kAnswerWaitMs, "wait"},
        {"Nothing past the limit", false, false, kAnswerWaitMs + 1, "abandon, fail over"},
        {"Go-ahead", true, false, 0, "send version"},
        // A late answer is still taken: the thread has told it by the time it is looked at.
        {"Go-ahead past the limit", true, false, kAnswerWaitMs + 1, "send version"},
        {"Refusal, unreadable reply or refused name", true, true, 5, "fail over"},
        {"Refusal past the limit", true, true, kAnswerWaitMs + 1, "fail over"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Named(JudgeAnswer(c.answered, c.failed, c.waitedMs)), c.expected) << c.name;
}

TEST(CycleDecisionTest, AfterTheProgressDialog) {
    EXPECT_EQ(AfterDownload(true), DownloadWay::HandleFile);
    // A refusal, an unreadable reply or a refused name in reply to the version, a stall given up.
    EXPECT_EQ(AfterDownload(false), DownloadWay::FailOver);
}

TEST(CycleDecisionTest, AnotherCycleUntilTheAnnouncedVersion) {
    struct Case {
        const char* name;
        bool patchReady;
        uint32_t local, server;
        bool expected;
    };
    const Case cases[] = {
        {"Below the announced version", true, 100, 102, true},
        {"At the announced version", true, 102, 102, false},
        {"Above it", true, 103, 102, false},
        {"A failover's cycle goes on", true, 100, 102, true},
        {"No file", false, 100, 102, false},
        // Unsigned comparison: a signed one would end this run at once.
        {"Announced above two to the 31", true, 1, 0x80000000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(AnotherCycle(c.patchReady, c.local, c.server), c.expected) << c.name;
}

TEST(CycleDecisionTest, AFailoverEndsTheRunWithoutAServerOrPastTheLimit) {
    struct Case {
        bool connected;
        int failoverCount;
        bool ends;
    };
    const Case cases[] = {
        {true, 0, false}, {true, kFailoverLimit, false},     {true, kFailoverLimit + 1, true},
        {false, 0, true}, {false, kFailoverLimit + 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailoverEndsTheRun(c.connected, c.failoverCount), c.ends) << c.connected << " " << c.failoverCount;
}

}  // namespace
