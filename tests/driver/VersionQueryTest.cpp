/*
 * Runs runVersionQuery against a ScriptedMaster whose replies are tied to the number of requests
 * already sent, then checks what the query left in PatchState, the patch server queue and the
 * trace. The byte builders assemble replies by hand, so a test can send a well-formed answer or
 * one broken at a chosen byte. PatchState and the queue live outside the fixture, so each test
 * starts with ResetQueryState and ends by draining the queue. Two parameterised fixtures reuse
 * that setup for damaged answers and for a second query that follows a late answer.
 */
#include "driver/VersionQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "state/PatchState.h"
#include "packet/ELDPacket.h"
#include "platform/Trace.h"
#include "ScriptedMaster.h"
#include "support/CaseName.h"
#include "support/TraceCapture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Payload builders for the reply: big-endian, as the master server writes it.
Bytes U16(unsigned value) { return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)}; }
// The high byte comes first: U32(12) gives 00 00 00 0C, as U16(5000) gives 13 88.
Bytes U32(uint32_t value) {
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// A host is written as its length and then its bytes, with no terminator. Entry(5002, "") is
// therefore just four bytes: 13 8A 00 00.
Bytes Entry(unsigned port, const std::string& host) {
    return Join({U16(port), U16(static_cast<unsigned>(host.size())), Bytes(host.begin(), host.end())});
}
// The count is taken from the entries themselves, so Reply cannot produce a count that disagrees
// with them. The damaged payloads further down are joined by hand for that reason.
Bytes Reply(uint32_t version, std::initializer_list<Bytes> entries) {
    Bytes all = Join({U16(65), U32(version), U16(static_cast<unsigned>(entries.size()))});
    for (const Bytes& entry : entries) all.insert(all.end(), entry.begin(), entry.end());
    return all;
}

class VersionQueryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetQueryState(); }
    // Servers that a test leaves queued would otherwise turn up in the next test's Drain.
    void TearDown() override { Drain(); }

    static std::vector<std::pair<unsigned, std::string>> Drain() { return DrainPatchServers(); }
    bool Traced(const std::string& text) const { return traces.Traced(text); }

    testsupport::TraceCapture traces;

    ScriptedMaster master;
    uint8_t requestCount = 0;
};

// The expected list also fixes the order of the servers and shows that a numeric address and an
// empty host are both kept.
TEST_F(VersionQueryTest, AnswerAfterTheThirdRequestEndsTheQuery) {
    master.AnswerAfter(3, Reply(12, {Entry(5000, "patch1.example"), Entry(5001, "10.0.0.2"), Entry(5002, "")}));
    runVersionQuery(master, requestCount);

    EXPECT_EQ(requestCount, 3);
    EXPECT_EQ(master.requestTimes.size(), 3u);
    EXPECT_EQ(PatchState.serverVersion, 12u);
    EXPECT_EQ(PatchState.downloadDone, 1);
    const std::vector<std::pair<unsigned, std::string>> expected = {
        {5000, "patch1.example"}, {5001, "10.0.0.2"}, {5002, ""}};
    EXPECT_EQ(Drain(), expected);
    EXPECT_TRUE(Traced("Case 65\r\n"));
    EXPECT_TRUE(Traced("Nombre de Server [3]\r\n"));
}

TEST_F(VersionQueryTest, SilentMasterGetsSixteenRequestsAboutASecondApart) {
    runVersionQuery(master, requestCount);

    EXPECT_EQ(requestCount, 16);
    // An ASSERT, because front() below must not run on an empty list.
    ASSERT_EQ(master.requestTimes.size(), 16u);
    EXPECT_EQ(master.requestTimes.front(), 500000u + kQueryPollMs);  // the first turn sends at once
    for (std::size_t i = 1; i < master.requestTimes.size(); ++i) {
        const uint32_t gap = master.requestTimes[i] - master.requestTimes[i - 1];
        // Time is looked at once per poll, so a request goes out on the first poll past the
        // interval. With an interval of 1000 and a poll of 10, for example, a gap of 1010 would
        // pass, while 1000 or 1020 would fail.
        EXPECT_GT(gap, kRequestIntervalMs);
        EXPECT_LE(gap, kRequestIntervalMs + kQueryPollMs);
    }
    // The flag is set even though nothing was answered, so it marks the end of the query and not
    // its success.
    EXPECT_EQ(PatchState.downloadDone, 1);
    EXPECT_EQ(PatchState.serverVersion, 7u);
    EXPECT_TRUE(Drain().empty());
}

// The count is 16, exactly as with a silent master, so the count alone cannot tell the two apart.
// The version and the server from the late reply are stored all the same.
TEST_F(VersionQueryTest, AnswerPolledAfterTheSixteenthRequestStillCountsAsNone) {
    master.AnswerAfter(16, Reply(12, {Entry(6000, "late.example")}));
    runVersionQuery(master, requestCount);

    EXPECT_EQ(requestCount, 16);
    EXPECT_EQ(PatchState.serverVersion, 12u);
    const std::vector<std::pair<unsigned, std::string>> expected = {{6000, "late.example"}};
    EXPECT_EQ(Drain(), expected);
}

// One broken payload; the name becomes part of the printed parameter, so a failure does not show
// raw bytes.
struct DamagedAnswer {
    const char* name;
    Bytes payload;
};
void PrintTo(const DamagedAnswer& c, std::ostream* os) { *os << c.name; }

class DamagedAnswerTest : public VersionQueryTest, public ::testing::WithParamInterface<DamagedAnswer> {};

// The damaged answers that get as far as a version carry 20 and the good one 30, and their hosts
// differ too. Anything stored before the damage was noticed would show up in the checks below.
TEST_P(DamagedAnswerTest, IsDroppedWholeAndTheQueryWaitsOn) {
    master.AnswerAfter(1, GetParam().payload);
    master.AnswerAfter(2, Reply(30, {Entry(8000, "good.example")}));
    runVersionQuery(master, requestCount);

    // Two requests mean that the damaged answer to the first did not end the wait.
    EXPECT_EQ(requestCount, 2);
    EXPECT_EQ(PatchState.serverVersion, 30u);
    const std::vector<std::pair<unsigned, std::string>> expected = {{8000, "good.example"}};
    EXPECT_EQ(Drain(), expected);
    EXPECT_TRUE(Traced("Malformed version answer dropped\r\n"));
}

// Each payload has the right id and breaks at a later point: two of the four version bytes, no
// count, one entry where two are announced, three host bytes where ten are announced. The last
// length, 0xFFFF, is -1 when read as a signed 16-bit number. Two cases put an intact entry first,
// which must not reach the queue either.
INSTANTIATE_TEST_SUITE_P(
    VersionQuery, DamagedAnswerTest,
    ::testing::Values(
        DamagedAnswer{"IdOnly", U16(65)}, DamagedAnswer{"VersionCutShort", Join({U16(65), U16(0)})},
        DamagedAnswer{"NoCount", Join({U16(65), U32(20)})},
        DamagedAnswer{"SecondEntryMissing", Join({U16(65), U32(20), U16(2), Entry(7000, "first.example")})},
        DamagedAnswer{"HostCutShort", Join({U16(65), U32(20), U16(1), U16(7000), U16(10), Bytes{'a', 'b', 'c'}})},
        DamagedAnswer{"NegativeHostLength",
                      Join({U16(65), U32(20), U16(2), Entry(7000, "first.example"), U16(7001), U16(0xFFFF)})}),
    testsupport::CaseName());

// A packet with another id is passed over silently, unlike a damaged answer, which leaves a trace.
// The reply with no entries is still a valid answer: it ends the query and sets the version.
TEST_F(VersionQueryTest, OtherPacketsAreIgnored) {
    master.AnswerAfter(1, Join({U16(66), U32(99), U16(0)}));
    master.AnswerAfter(1, Bytes{0});  // shorter than an id: the packet refuses the block
    master.AnswerAfter(2, Reply(13, {}));
    runVersionQuery(master, requestCount);

    EXPECT_EQ(requestCount, 2);
    EXPECT_EQ(PatchState.serverVersion, 13u);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(Traced("Nombre de Server [0]\r\n"));
    EXPECT_FALSE(Traced("Malformed version answer dropped\r\n"));
}

// An answer that came too late to count still fills the queue; the next pass (perhaps for another
// realm, after a new choice) must patch only from its own answer.
struct NextPass {
    const char* name;
    int secondAnswerAfter;  // 0: the second pass's master stays silent
    // What the queue must hold after the second pass, with nothing left from the first.
    std::vector<std::pair<unsigned, std::string>> queued;
};
void PrintTo(const NextPass& c, std::ostream* os) { *os << c.name; }

class NextPassTest : public VersionQueryTest, public ::testing::WithParamInterface<NextPass> {};

// The first pass leaves two servers in the queue, and they are deliberately not drained before the
// second pass starts.
TEST_P(NextPassTest, StartsWithAnEmptyQueue) {
    master.AnswerAfter(16, Reply(12, {Entry(5000, "first.example"), Entry(5002, "other.example")}));
    runVersionQuery(master, requestCount);
    ASSERT_EQ(requestCount, 16);  // counted as unanswered

    // The first pass left this set, so it is put back before the query runs again.
    PatchState.downloadDone = 0;
    uint8_t count = 0;
    ScriptedMaster second;
    // The second master's clock starts later than the first one stopped, so time does not run
    // backwards between the passes.
    second.now = master.now + 5000;
    if (GetParam().secondAnswerAfter)
        second.AnswerAfter(GetParam().secondAnswerAfter, Reply(12, {Entry(5001, "second.example")}));
    runVersionQuery(second, count);

    EXPECT_EQ(Drain(), GetParam().queued);
}

// The unanswered case matters most: with no second reply to replace the old servers, the queue is
// empty only if the pass itself clears it.
INSTANTIATE_TEST_SUITE_P(VersionQuery, NextPassTest,
                         ::testing::Values(NextPass{"Answered", 1, {{5001, "second.example"}}},
                                           NextPass{"Unanswered", 0, {}}),
                         testsupport::CaseName());

}  // namespace
