/*
 * Checks two decisions of a pass without running one: which way a pass takes, and how a step down
 * from a higher version proceeds. PassOutcome turns the results of DecidePass and AfterNoAnswer
 * into words for a table of cases. RunStepDown plays the program's part for StepDown: it asks for
 * an order, looks up its outcome in a made-up folder, reports that outcome back, and logs each
 * step until an order ends the course. The logs are compared whole, so the order of the steps
 * counts as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/PassDecision.h"
#include "driver/StepDown.h"

namespace {

// What the player and the caller of the program see of a pass, in the scenario's words.
std::string PassOutcome(uint32_t installed, uint32_t announced, uint8_t requestCount, unsigned long stewardsWord) {
    // There is no default branch; a value outside the five ways falls through to "none", which no
    // case expects.
    switch (DecidePass(installed, announced, requestCount)) {
    case PassWay::NoVersion:
        return "pass ends";
    case PassWay::StepDown:
        return "step down";
    case PassWay::NoAnswer:
        // The steward's word matters only on this way: zero leads to the server dialog, and any
        // other value stops the program.
        return AfterNoAnswer(stewardsWord) == NoAnswerWay::Stop ? "message 51, exit 234" : "message 51, server dialog";
    case PassWay::UpToDate:
        return "exit 232";
    case PassWay::Patch:
        return "patch loop";
    }
    return "none";
}

TEST(PassDecisionTest, TheFiveWays) {
    struct Case {
        const char* name;
        uint32_t installed, announced;
        uint8_t requestCount;
        unsigned long stewardsWord;
        const char* expected;
    };
    // The request count marks two borders. A lower version leads to a step down up to the
    // fourteenth request, but at the fifteenth the pass counts as up to date, while a higher
    // version is still patched. At sixteen the answer is ignored whatever it says. A missing
    // installed version comes before all of this, even when the announced value is the same.
    const Case cases[] = {
        {"SameVersion", 7, 7, 1, 0, "exit 232"},
        {"LowerVersion", 7, 5, 1, 0, "step down"},
        {"LowerVersionAtTheFourteenthRequest", 7, 5, 14, 0, "step down"},
        {"LowerVersionRightAfterTheFifteenthRequest", 7, 5, 15, 0, "exit 232"},
        {"HigherVersion", 5, 6, 1, 0, "patch loop"},
        {"HigherVersionRightAfterTheFifteenthRequest", 5, 6, 15, 0, "patch loop"},
        {"AnswerPolledAfterTheSixteenthRequest", 7, 7, 16, 0, "message 51, server dialog"},
        {"LateLowerVersion", 7, 5, 16, 0, "message 51, server dialog"},
        {"LateHigherVersion", 5, 6, 16, 0, "message 51, server dialog"},
        {"NoAnswerWithStewardsWord", 5, 5, 16, 1, "message 51, exit 234"},
        {"AnyNonZeroStewardsWord", 5, 5, 16, 0xFFFFFFFF, "message 51, exit 234"},
        {"NoMasterAddressCountsAsUnanswered", 5, 0, 16, 0, "message 51, server dialog"},
        {"VersionMissing", kNoVersion, 5, 1, 0, "pass ends"},
        {"VersionMissingAndNoAnswer", kNoVersion, 0, 16, 1, "pass ends"},
        {"VersionMissingAndTheSameAnnounced", kNoVersion, kNoVersion, 1, 0, "pass ends"},
        // Unsigned comparison: a signed one would turn these around.
        {"InstalledAboveTwoToThe31", 0x80000000, 1, 1, 0, "step down"},
        {"AnnouncedAboveTwoToThe31", 1, 0x80000000, 1, 0, "patch loop"},
        {"AnnouncedJustBelowNoVersion", 0, 0xFFFFFFFE, 1, 0, "patch loop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassOutcome(c.installed, c.announced, c.requestCount, c.stewardsWord), c.expected) << c.name;
}

// The files of the installation folder by what starting or applying them returns; a program that
// is not there does not start, and the library cannot read a patch that is not there.
using Folder = std::map<std::string, ApplyOutcome>;

// A file listed in the folder returns its listed outcome, even a failing one. For a file that is
// not listed, the caller names the failure, since a missing program and a missing patch fail in
// different ways.
ApplyOutcome Attempt(const Folder& folder, const std::string& file, ApplyFailure absent) {
    const auto found = folder.find(file);
    if (found != folder.end()) return found->second;
    ApplyOutcome outcome;
    outcome.failure = absent;
    // Only the patch library reports a code; 2 is the one whose trace says that the patch file
    // cannot be read.
    outcome.libraryCode = absent == ApplyFailure::LibraryRefused ? 2 : 0;
    return outcome;
}

// Carries the orders out as the program does, recording each.
std::vector<std::string> RunStepDown(uint32_t installed, uint32_t announced, const Folder& folder) {
    std::vector<std::string> log;
    StepDown course(installed, announced);
    // The bound keeps a course that never ends from hanging the test; it then shows up as "no end"
    // in the log.
    for (int orders = 0; orders < 100; ++orders) {
        const StepOrder& order = course.Order();
        // The trace describes how the previous attempt failed, so it is logged ahead of the move
        // that follows it.
        if (!order.trace.empty()) log.push_back("trace " + order.trace);
        switch (order.move) {
        case StepMove::StartProgram:
            log.push_back("start " + order.file + ", installed " + std::to_string(order.to));
            // The outcome reported here decides the next order: a program that starts takes over
            // and ends the course, and one that does not leads to the patch for the same step.
            course.Carried(Attempt(folder, order.file, ApplyFailure::ProgramNotStarted));
            break;
        case StepMove::ApplyPatch:
            log.push_back("apply " + order.file + " " + std::to_string(order.from) + "->" + std::to_string(order.to));
            course.Carried(Attempt(folder, order.file, ApplyFailure::LibraryRefused));
            break;
        case StepMove::ProgramTookOver:
            log.push_back("Version " + std::to_string(order.to) + ", exit 234");
            return log;
        case StepMove::StepDone:
            log.push_back("Version " + std::to_string(order.to));
            // Nothing was attempted in this move, so no outcome is passed; the call only lets the
            // course go on to the next version or finish.
            course.Carried();
            break;
        case StepMove::Failed:
            // The log has both the message and the version it shows, because that version is the
            // announced one and not the target of the failed step.
            log.push_back("message " + std::to_string(order.message) + " showing " + std::to_string(order.shown) +
                          ", exit 234");
            return log;
        case StepMove::Finished:
            log.push_back("pass ends");
            return log;
        }
    }
    log.push_back("no end");
    return log;
}

ApplyOutcome Outcome(ApplyFailure failure, int libraryCode = 0) {
    ApplyOutcome outcome;
    outcome.failure = failure;
    outcome.libraryCode = libraryCode;
    return outcome;
}

// An outcome left at its defaults means success, so a folder entry with this value is a program
// that starts or a patch that applies.
const ApplyOutcome kApplied;

TEST(StepDownTest, CoursesThroughTheReversePatches) {
    const std::string unreadable =
        "trace Patch not applied: 7to6.rtp: refused by PATCHW32.dll with 2 "
        "(the patch file cannot be read)\r\n";
    struct Case {
        const char* name;
        uint32_t installed, announced;
        Folder folder;
        std::vector<std::string> expected;
    };
    // Each step goes down by one version and tries the program before the patch, so 7 to 5 means
    // 7to6 and then 6to5. A program that is absent leaves no trace, but one with an invalid
    // signature does. When 7to6 fails on the way to 5, the message shows 5. The case above two to
    // the 31 checks that the file names are made from unsigned numbers.
    const Case cases[] = {
        {"TwoLibraryPatches",
         7,
         5,
         {{"7to6.rtp", kApplied}, {"6to5.rtp", kApplied}},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", "Version 6", "start 6to5.exe, installed 5",
          "apply 6to5.rtp 6->5", "Version 5", "pass ends"}},
        {"ProgramTakesOver",
         7,
         5,
         {{"7to6.exe", kApplied}, {"7to6.rtp", kApplied}},
         {"start 7to6.exe, installed 6", "Version 6, exit 234"}},
        {"NeitherProgramNorPatch",
         7,
         5,
         {},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", unreadable, "message 94 showing 5, exit 234"}},
        {"SecondStepMissing",
         7,
         5,
         {{"7to6.rtp", kApplied}},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", "Version 6", "start 6to5.exe, installed 5",
          "apply 6to5.rtp 6->5",
          "trace Patch not applied: 6to5.rtp: refused by PATCHW32.dll with 2 (the patch file cannot be read)\r\n",
          "message 94 showing 5, exit 234"}},
        {"SecondStepByProgram",
         7,
         5,
         {{"7to6.rtp", kApplied}, {"6to5.exe", kApplied}},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", "Version 6", "start 6to5.exe, installed 5",
          "Version 5, exit 234"}},
        {"ProgramNotTrustedFallsBackToThePatch",
         7,
         6,
         {{"7to6.exe", Outcome(ApplyFailure::SignatureInvalid)}, {"7to6.rtp", kApplied}},
         {"start 7to6.exe, installed 6", "trace Patch not applied: 7to6.exe: the program's signature is not valid\r\n",
          "apply 7to6.rtp 7->6", "Version 6", "pass ends"}},
        {"LibraryMissing",
         7,
         6,
         {{"7to6.rtp", Outcome(ApplyFailure::LibraryMissing)}},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6",
          "trace Patch not applied: 7to6.rtp: PATCHW32.dll is missing or cannot be used\r\n",
          "message 94 showing 6, exit 234"}},
        {"PatchNotBetweenTheseVersions",
         7,
         6,
         {{"7to6.rtp", Outcome(ApplyFailure::LibraryRefused, 15)}},
         {"start 7to6.exe, installed 6", "apply 7to6.rtp 7->6",
          "trace Patch not applied: 7to6.rtp: refused by PATCHW32.dll with 15 "
          "(the patch is not the one between the expected versions)\r\n",
          "message 94 showing 6, exit 234"}},
        {"DownToZero",
         1,
         0,
         {{"1to0.rtp", kApplied}},
         {"start 1to0.exe, installed 0", "apply 1to0.rtp 1->0", "Version 0", "pass ends"}},
        {"NamesAboveTwoToThe31",
         0x80000000,
         0x7FFFFFFF,
         {{"2147483648to2147483647.rtp", kApplied}},
         {"start 2147483648to2147483647.exe, installed 2147483647",
          "apply 2147483648to2147483647.rtp 2147483648->2147483647", "Version 2147483647", "pass ends"}},
        {"AlreadyThere", 5, 5, {}, {"pass ends"}},
    };
    // The case name is added to a failure, since the compared logs do not say which case they
    // belong to.
    for (const Case& c : cases) EXPECT_EQ(RunStepDown(c.installed, c.announced, c.folder), c.expected) << c.name;
}

}  // namespace
