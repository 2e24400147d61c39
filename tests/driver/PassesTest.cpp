// The main loop's passes with the master-server client, the query and the decision scripted: a
// pass without a master server counts as unanswered, and another pass runs only after the player
// chose a server again.
#include "driver/Passes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/VersionQuery.h"

namespace {

// One pass as the script plays it.
struct Scripted {
    // A false value means the pass gets no query, so its requestsAsked of 0 is not read and the
    // decision is expected to see 16.
    bool masterStarts;
    uint8_t requestsAsked;  // what the query counts when it runs
    bool rePrompt;          // the decision lets the player choose again
    RunEnd end;
};

// Plays one script entry per pass. RestartMaster and RunQuery read the current entry and only
// Decide moves to the next, so Decide has to be the last call of a pass. A pass beyond the script
// makes at() throw.
class ScriptedPasses : public PassEffects {
public:
    ScriptedPasses(std::vector<Scripted> passes, PatchStateRecord& state) : passes_(std::move(passes)), state_(state) {}

    std::vector<std::string> log;

    bool RestartMaster() override {
        log.push_back(Current().masterStarts ? "master" : "no master");
        return Current().masterStarts;
    }
    void RunQuery(uint8_t& requestCount) override {
        log.push_back("query from " + std::to_string(requestCount));
        // Overwrites the count instead of adding to it, so the value logged just before is what
        // the pass handed to the query.
        requestCount = Current().requestsAsked;
        state_.downloadDone = 1;
    }
    RunEnd Decide(uint8_t& requestCount, int& rePrompt) override {
        log.push_back("decide on " + std::to_string(requestCount) + (state_.downloadDone ? ", query over" : ""));
        const Scripted& pass = passes_.at(pass_++);
        // Choosing again clears the count and the flag: in the last case the second pass is
        // decided on 16, yet the third query is logged from 0.
        if (pass.rePrompt) {
            rePrompt = 1;
            requestCount = 0;
            state_.downloadDone = 0;
        }
        return pass.end;
    }

private:
    const Scripted& Current() const { return passes_.at(pass_); }

    std::vector<Scripted> passes_;
    PatchStateRecord& state_;
    std::size_t pass_ = 0;
};

struct Case {
    const char* name;
    std::vector<Scripted> passes;
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PassesTest : public ::testing::TestWithParam<Case> {};

TEST_P(PassesTest, RunsThePasses) {
    auto state = std::make_unique<PatchStateRecord>();
    // A pass without a master server never reaches RunQuery, the one place in this fake that sets
    // the flag, yet the cases expect "query over" for it.
    state->downloadDone = 1;
    ScriptedPasses passes(GetParam().passes, *state);
    const RunEnd end = RunPasses(*state, passes);
    passes.log.push_back(end.exits ? "exit " + std::to_string(static_cast<int>(end.code)) : "returns");
    EXPECT_EQ(passes.log, GetParam().expected);
}

// Defined above kCases because the cases copy it while they are initialized, and that happens in
// order of definition.
const RunEnd kReturns = RunEnd::Return();

const Case kCases[] = {
    {"OnePassThatEnds", {{true, 3, false, kReturns}}, {"master", "query from 0", "decide on 3, query over", "returns"}},
    {"OnePassThatExits",
     {{true, 1, false, RunEnd::Exit(ExitCode::UpToDate)}},
     {"master", "query from 0", "decide on 1, query over", "exit 232"}},
    {"NoMasterCountsAsUnansweredWithoutAQuery",
     {{false, 0, false, kReturns}},
     {"no master", "decide on 16, query over", "returns"}},
    {"AnotherPassOnlyAfterTheChoiceIsMadeAgain",
     {{false, 0, true, kReturns}, {true, 16, true, kReturns}, {true, 2, false, RunEnd::Exit(ExitCode::UpToDate)}},
     {"no master", "decide on 16, query over", "master", "query from 0", "decide on 16, query over", "master",
      "query from 0", "decide on 2, query over", "exit 232"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, PassesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The expected logs spell the count out as "decide on 16", so a changed limit stops the build here
// and not in a puzzling log mismatch.
static_assert(kAttemptLimit + 1 == 16, "the cases name the count of an unanswered pass");

}  // namespace
