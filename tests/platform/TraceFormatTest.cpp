/*
 * Checks formatted tracing through a sink that appends each text to the shared list `traces`.
 * SetUp empties the list before it installs the sink, and TearDown takes the sink out again.
 */
#include "platform/TraceFormat.h"

#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> traces;

void KeepTrace(const char* text) { traces.emplace_back(text); }

class TraceFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        traces.clear();
        platform::SetTraceSink(KeepTrace);
    }
    void TearDown() override { platform::SetTraceSink(nullptr); }
};

TEST_F(TraceFormatTest, WritesOneTraceWithTheValuesInPlace) {
    platform::TraceFormat("Byte send [%d] - [%d]\r\n", -1, 10035);
    platform::TraceFormat("PATCHW32: %s: %d\r\n", "3to2.rtp", 0);
    platform::TraceFormat("%d", 11680);
    const std::vector<std::string> expected{"Byte send [-1] - [10035]\r\n", "PATCHW32: 3to2.rtp: 0\r\n", "11680"};
    EXPECT_EQ(traces, expected);
}

TEST_F(TraceFormatTest, LongTextIsCutAtTheBound) {
    const std::string name(3 * platform::kTraceFormatCapacity, 'n');
    platform::TraceFormat("PATCHW32: %s: %d\r\n", name.c_str(), 7);
    ASSERT_EQ(traces.size(), 1u);
    // The capacity includes the closing null and "PATCHW32: " takes 10 characters, so the name
    // keeps capacity - 11 of its own; the number and line end are cut off.
    EXPECT_EQ(traces[0], "PATCHW32: " + name.substr(0, platform::kTraceFormatCapacity - 1 - 10));
}

}  // namespace
