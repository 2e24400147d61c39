// Why a patch was not applied, in the trace and in the message shown when the same version keeps
// failing, and the bound on those failures.
#include <gtest/gtest.h>

#include "texts/BuiltInMessages.h"
#include "driver/PatchFailure.h"
#include "launch/VersionFile.h"
#include "patchlib/PatchLibrary.h"

namespace {

TEST(FailureStreak, EndsAtTheThirdFailureOfOneVersionInARow) {
    struct Step {
        bool failed;
        uint32_t version;
        bool giveUp;
    };
    const Step steps[] = {
        {true, 5, false}, {true, 5, false}, {false, 5, false},                    // a success starts again
        {true, 5, false}, {true, 6, false}, {true, 5, false},  {true, 5, false},  // another version too
        {true, 5, true},
    };
    FailureStreak streak;
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        if (!step.failed) {
            streak.Succeeded();
            continue;
        }
        EXPECT_EQ(streak.Failed(step.version), step.giveUp) << "step " << n;
    }
}

TEST(PatchFailure, TraceAndMessageNameTheFileAndTheReason) {
    struct Case {
        ApplyOutcome outcome;
        const char* trace;    // a part of the trace
        const char* message;  // a part of the built-in message
    };
    const Case cases[] = {
        {{ApplyFailure::LibraryMissing, 0}, "PATCHW32.dll is missing", "PATCHW32.dll is missing or cannot be used"},
        {{ApplyFailure::LibraryRefused, kPatchWrongInstallation},
         "with 7 (a game file is not in the state the patch starts from)",
         "refused it with code 7 (a game file is not in the state the patch starts from)"},
        {{ApplyFailure::LibraryRefused, 99}, "with 99 (unknown code)", "code 99 (unknown code)"},
        {{ApplyFailure::PublisherNotTrusted, 0}, "publisher is not trusted", "its publisher is not trusted"},
        {{ApplyFailure::SignatureInvalid, 0}, "signature is not valid", "its signature is not valid"},
        {{ApplyFailure::NotAnUpgrade, 0}, "not above the installed one", "does not lead to a newer version"},
    };
    for (const Case& c : cases) {
        const std::string trace = FailureTrace("5to6.elp", c.outcome);
        EXPECT_EQ(trace.rfind("Patch not applied: 5to6.elp: ", 0), 0u) << trace;
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        EXPECT_EQ(trace.substr(trace.size() - 2), "\r\n");
        const std::string message = FailureMessage("", "5to6.elp", c.outcome);
        EXPECT_NE(message.find("5to6.elp"), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_STRNE(BuiltInMessage(FailureMessageNumber(c.outcome.failure)), "");
    }
}

TEST(PatchFailure, TableTextIsUsedAndFittedToItsArguments) {
    const ApplyOutcome refused{ApplyFailure::LibraryRefused, kPatchBadSignature};
    EXPECT_EQ(FailureMessage("%s: %d, %s", "a.elp", refused), "a.elp: 5, the patch is not signed by the operator");
    // A text of the installation that asks for more than there is prints its conversions as they stand.
    EXPECT_EQ(FailureMessage("%s %s %n", "a.elp", ApplyOutcome{ApplyFailure::SignatureInvalid, 0}), "a.elp %s %n");
}

TEST(VersionFileText, TheNumberAndALineEnd) {
    EXPECT_EQ(VersionFileText(101), "101\r\n");
    EXPECT_EQ(VersionFileText(4000000000u), "4000000000\r\n");
}

}  // namespace
