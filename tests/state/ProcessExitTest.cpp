/*
 * Checks that EndProcess ends with the right exit code, still runs the functions registered with
 * atexit, and closes the message table or leaves it open as asked. Each case runs in a child
 * process, where ReportTable prints the first message to stderr at the end; the parent then
 * matches the exit code and that output.
 */
#include "state/ProcessExit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "texts/MessageTable.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

struct ExitCase {
    const char* label;
    ExitCode code;
    MessageTableAtEnd table;
    int exitCode;
    const char* tableSeen;  // what an end-of-process function finds in the table
};

class EndingTheProcess : public ::testing::TestWithParam<ExitCase> {};

// Registered after the message table was made, so it runs before the table's destructor: it sees
// whether the exit closed the table, and that the functions registered for the end still run.
void ReportTable() { std::fprintf(stderr, "end function: [%s]\n", messageTable.lookup(1)); }

[[noreturn]] void OpenTableThenEnd(const std::string& texts, const ExitCase& c) {
    // The table is opened and the function registered before EndProcess, which does not return;
    // nothing could be set up after it.
    messageTable.open(texts.c_str());
    std::atexit(ReportTable);
    EndProcess(c.code, c.table);
}

TEST_P(EndingTheProcess, RunsTheEndFunctionsWithTheCode) {
    TempFolder folder;
    // The folder belongs to the parent's test body, so the file is there for as long as the child
    // runs. The line ending is not part of the message, as the pattern wants the bracket right
    // after the text.
    const std::string texts = folder.Write("Language.Txt", "still open\r\n");
    const ExitCase& c = GetParam();
    // The brackets are matched literally, so an empty tableSeen accepts only an empty message, not
    // just any output.
    EXPECT_EXIT(OpenTableThenEnd(texts, c), ::testing::ExitedWithCode(c.exitCode),
                std::string("end function: \\[") + c.tableSeen + "\\]");
}

// Rows with a closed table expect an empty text from the lookup. Refused and NoPatchServer also
// run with the table left open, which must change the text but not the exit code.
INSTANTIATE_TEST_SUITE_P(Cases, EndingTheProcess,
                         ::testing::Values(ExitCase{"Refused", ExitCode::Refused, MessageTableAtEnd::Close, 0, ""},
                                           ExitCase{"Normal", ExitCode::Normal, MessageTableAtEnd::Close, 1, ""},
                                           ExitCase{"UpToDate", ExitCode::UpToDate, MessageTableAtEnd::Close, 232, ""},
                                           ExitCase{"NoPatchServer", ExitCode::NoPatchServer, MessageTableAtEnd::Close,
                                                    233, ""},
                                           ExitCase{"Stopped", ExitCode::Stopped, MessageTableAtEnd::Close, 234, ""},
                                           ExitCase{"RefusedLeavingTheTable", ExitCode::Refused,
                                                    MessageTableAtEnd::LeftOpen, 0, "still open"},
                                           ExitCase{"NoPatchServerLeavingTheTable", ExitCode::NoPatchServer,
                                                    MessageTableAtEnd::LeftOpen, 233, "still open"}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.label); });

}  // namespace
