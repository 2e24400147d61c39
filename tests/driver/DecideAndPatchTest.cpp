// A pass after its version query, carried out in memory: which way it goes, what the player sees,
// what is recorded, and how the pass or the process ends.
#include "driver/VersionDecision.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/PassDecision.h"

namespace {

using Folder = std::map<std::string, ApplyOutcome>;

// The inputs of one row. The defaults are a request count of 1, no steward's word, an empty folder
// and a patch loop that returns, so a row goes on only as far as the last value that differs.
struct Pass {
    Pass(uint32_t installed, uint32_t announced, uint8_t requestCount = 1, unsigned long stewardsWord = 0,
         Folder folder = {}, RunEnd patchLoopEnd = RunEnd::Return())
        : installed(installed),
          announced(announced),
          requestCount(requestCount),
          stewardsWord(stewardsWord),
          folder(std::move(folder)),
          patchLoopEnd(patchLoopEnd) {}

    uint32_t installed, announced;
    uint8_t requestCount;
    unsigned long stewardsWord;
    // Outcomes of starting or applying the files of the installation folder; a file not listed
    // is not there: no program starts and the library cannot read it.
    Folder folder;
    RunEnd patchLoopEnd;
};

// Stands in for the effects DecideAndPatch asks for: acts are logged as text instead of done, and
// the answers come from the Pass. It keeps references to the pass and the state, so both must
// outlive it.
class Installation : public VersionDecisionEffects {
public:
    // Starts as if the version query has finished, so that Ended can tell whether the decision
    // cleared downloadDone to have it run again.
    Installation(const Pass& pass, PatchStateRecord& state) : pass_(pass), state_(state) {
        state_.serverVersion = pass.announced;
        state_.downloadDone = 1;
    }

    std::vector<std::string> log;

    uint32_t InstalledVersion() override { return pass_.installed; }
    unsigned long StewardsWord() override { return pass_.stewardsWord; }
    void ShowMessage(int number) override { log.push_back("message " + std::to_string(number)); }
    void ShowMessage(int number, uint32_t shown) override {
        log.push_back("message " + std::to_string(number) + " showing " + std::to_string(shown));
    }
    void ChooseServerAgain() override { log.push_back("server dialog"); }
    // confirmedVersion is read at the moment of the call, so the log shows whether it was set
    // before the loop began: installed 5 and announced 6 must give "patch loop from 5".
    RunEnd RunPatchLoop() override {
        log.push_back("patch loop from " + std::to_string(state_.confirmedVersion));
        return pass_.patchLoopEnd;
    }
    void EndSearchDialog() override { log.push_back("search ends"); }
    void StartPatchingDialog() override { log.push_back("patching"); }
    void EndPatchingDialog() override { log.push_back("patching ends"); }
    // localVersion is logged because the order matters: on the step from 7 to 6 it must already
    // read 6 when 7to6.exe is started.
    ApplyOutcome StartProgram(const char* name) override {
        log.push_back(std::string("start ") + name + ", installed " + std::to_string(state_.localVersion));
        return Attempt(name, ApplyFailure::ProgramNotStarted);
    }
    ApplyOutcome ApplyLibraryPatch(const char* name, uint32_t from, uint32_t to) override {
        log.push_back(std::string("apply ") + name + " " + std::to_string(from) + "->" + std::to_string(to));
        return Attempt(name, ApplyFailure::LibraryRefused);
    }
    void RecordVersion(uint32_t version) override { log.push_back("Version " + std::to_string(version)); }

private:
    // With only 7to6.rtp in the folder, starting 7to6.exe gives ProgramNotStarted; the decision
    // then tries the library, which finds 7to6.rtp and returns the outcome listed for it.
    ApplyOutcome Attempt(const std::string& name, ApplyFailure absent) const {
        auto found = pass_.folder.find(name);
        if (found != pass_.folder.end()) return found->second;
        ApplyOutcome outcome;
        outcome.failure = absent;
        return outcome;
    }

    const Pass& pass_;
    PatchStateRecord& state_;
};

struct Case {
    const char* name;
    Pass pass;
    std::vector<std::string> expected;  // the acts, then how the pass ended
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Makes the log's last line. An exit is looked at first, since the re-prompt flag matters only
// when the process goes on; request count and query state are shown only for another pass.
std::string Ended(const RunEnd& end, int rePrompt, uint8_t requestCount, const PatchStateRecord& state) {
    if (end.exits) {
        return "exit " + std::to_string(static_cast<int>(end.code)) +
               (end.table == MessageTableAtEnd::LeftOpen ? ", texts left open" : "");
    }
    if (!rePrompt) return "pass ends";
    return "another pass, request count " + std::to_string(requestCount) + ", query " +
           (state.downloadDone ? "done" : "to run");
}

class DecideAndPatchTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideAndPatchTest, CarriesTheDecisionOut) {
    const Pass& pass = GetParam().pass;
    auto state = std::make_unique<PatchStateRecord>();
    Installation installation(pass, *state);
    uint8_t requestCount = pass.requestCount;
    int rePrompt = 0;
    const RunEnd end = DecideAndPatch(*state, installation, requestCount, rePrompt);
    installation.log.push_back(Ended(end, rePrompt, requestCount, *state));
    // Comparing whole logs catches an act that is missing, extra or out of order.
    EXPECT_EQ(installation.log, GetParam().expected);
}

// Must stay above kCases, which copies it while the objects of this file are initialised in order.
const ApplyOutcome kApplied;

// Installed and announced version lead each row. A request count of 16 stands for no answer and
// wins over equal versions, as in {5, 5, 16}; a count of 15 turns the step down from 7 to 5 into
// exit 232. With library patches each step has its own patching dialog and recorded version, while
// a reverse program that starts ends the run after the first step, with Version 6 recorded.
const Case kCases[] = {
    {"NoVersionRecordedEndsThePassWithoutAWord", {kNoVersion, 5}, {"pass ends"}},
    {"TheAnnouncedVersionIsUpToDate", {7, 7}, {"exit 232"}},
    {"AHigherVersionRunsThePatchLoopFromTheInstalledOne", {5, 6}, {"patch loop from 5", "pass ends"}},
    {"ThePatchLoopsExitIsThePasss",
     {5, 6, 1, 0, {}, RunEnd::Exit(ExitCode::NoPatchServer)},
     {"patch loop from 5", "exit 233"}},
    {"NoAnswerLetsThePlayerChooseAgainAndCountsAfresh",
     {5, 5, 16},
     {"search ends", "message 51", "server dialog", "another pass, request count 0, query to run"}},
    {"NoAnswerWithStewardsWordStops", {5, 5, 16, 1}, {"search ends", "message 51", "exit 234, texts left open"}},
    {"TwoStepsDownWithLibraryPatches",
     {7, 5, 1, 0, {{"7to6.rtp", kApplied}, {"6to5.rtp", kApplied}}},
     {"patching", "start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", "Version 6", "patching ends", "patching",
      "start 6to5.exe, installed 5", "apply 6to5.rtp 6->5", "Version 5", "patching ends", "pass ends"}},
    {"AReverseProgramTakesOver",
     {7, 5, 1, 0, {{"7to6.exe", kApplied}}},
     {"patching", "start 7to6.exe, installed 6", "Version 6", "exit 234, texts left open"}},
    {"AMissingReversePatchIsReportedWithTheAnnouncedVersion",
     {7, 5, 1, 0, {{"7to6.rtp", kApplied}}},
     {"patching", "start 7to6.exe, installed 6", "apply 7to6.rtp 7->6", "Version 6", "patching ends", "patching",
      "start 6to5.exe, installed 5", "apply 6to5.rtp 6->5", "search ends", "message 94 showing 5", "exit 234"}},
    // An answer right after the fifteenth request is not trusted to start a step-down.
    {"ALowerVersionAfterTheFifteenthRequestIsUpToDate", {7, 5, 15}, {"exit 232"}},
};

// The row's name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Passes, DecideAndPatchTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
