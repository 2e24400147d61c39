// The patch loop against scripted patch servers on virtual time: what each answer, refusal,
// silence, file and apply outcome leads to, in the order the player and the installation see it,
// and how the run ends.
#include "driver/PatchLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/CycleDecision.h"
#include "platform/Trace.h"

namespace {

// What a patch server does with each download it is asked for.
enum class Serves {
    File,                  // the go-ahead, then the file for the version it was sent
    RefusesBeforeGoAhead,  // a refusal instead of the go-ahead
    RefusesAfterVersion,   // the go-ahead, then a refusal in reply to the version
    RefusesName,           // the go-ahead, then a header whose name the download refuses
    Silent,                // accepts the connection and says nothing
};

// What a server sends for one installed version: the file's name, which also decides how it is
// applied, and the version its header claims to lead to.
struct Served {
    std::string name;
    uint32_t target;
};

// One run of the loop: the servers, what they serve, what applying gives.
struct Scenario {
    // The defaults describe a one-step upgrade from 100 to 101 by server a:1, so a case states
    // only what differs from that.
    uint32_t installed = 100, announced = 101;
    std::vector<std::string> queued = {"a:1"};
    std::map<std::string, Serves> listening = {{"a:1", Serves::File}};
    std::map<std::string, std::vector<std::string>> named;  // the servers a refusal names
    // Keyed by the version the loop sends, not by the target. A version without an entry makes
    // at() throw when the progress dialog runs.
    std::map<uint32_t, Served> files = {{100, {"100to101.rtp", 101}}};
    std::map<std::string, ApplyOutcome> outcomes;  // applied when not listed
    bool useProxy = false;
    std::string proxyAddress;
    // The answers of WaitForDownloadEnd and AbandonDownload; false stands for a download thread
    // that is still running when the wait is over.
    bool threadEnds = true, abandonEnds = true;

    Scenario& Announced(uint32_t version) {
        announced = version;
        return *this;
    }
    // Replaces the default queue, while Listening adds to its map. After Queued({"b:2", "c:3"})
    // server a:1 still listens, but nothing leads the loop to it.
    Scenario& Queued(std::vector<std::string> servers) {
        queued = std::move(servers);
        return *this;
    }
    Scenario& Listening(const std::string& server, Serves way) {
        listening[server] = way;
        return *this;
    }
    Scenario& Names(const std::string& server, std::vector<std::string> others) {
        named[server] = std::move(others);
        return *this;
    }
    Scenario& Serving(uint32_t version, const std::string& name, uint32_t target) {
        files[version] = {name, target};
        return *this;
    }
    Scenario& Fails(const std::string& name, ApplyFailure failure) {
        outcomes[name].failure = failure;
        return *this;
    }
    // An address without a port is expected to be tried on 11679, and "proxy.example:8080" on its
    // own port. An empty address still turns the proxy on, which is how the last case gets a proxy
    // with no host.
    Scenario& Proxy(const std::string& address) {
        useProxy = true;
        proxyAddress = address;
        return *this;
    }
    Scenario& ThreadStuck() {
        threadEnds = false;
        return *this;
    }
    Scenario& AbandonStuck() {
        abandonEnds = false;
        return *this;
    }
};

// The Win32 side played in memory: each act is logged; the download thread's part is played on
// the shared record when it is started and when the progress dialog runs.
class World : public PatchLoopEffects {
public:
    // Sets up the record as a run finds it: both version fields at the installed version and the
    // servers queued in the order given. Fields not named here, such as failoverCount, keep what
    // the test put there.
    World(const Scenario& scenario, PatchStateRecord& state) : scenario_(scenario), state_(state) {
        state_.localVersion = state_.confirmedVersion = scenario.installed;
        state_.serverVersion = scenario.announced;
        state_.useProxy = scenario.useProxy;
        // The record holds the address in a fixed array; snprintf cuts a longer text to fit and
        // always ends it with a null.
        std::snprintf(state_.proxyAddress, sizeof state_.proxyAddress, "%s", scenario.proxyAddress.c_str());
        for (const std::string& server : scenario.queued) Queue(server);
    }

    std::vector<std::string> log;

    bool Connect(const char* host, uint16_t port) override {
        connected_ = std::string(host) + ":" + std::to_string(port);
        const bool listens = scenario_.listening.count(connected_) != 0;
        log.push_back("connect " + connected_ + (listens ? "" : " refused"));
        // Forgetting the refused server keeps Way() from answering for a connection that was never
        // made.
        if (!listens) connected_.clear();
        return listens;
    }
    void Disconnect() override {
        log.push_back("disconnect");
        connected_.clear();
    }
    // Plays the thread up to the go-ahead, before the call returns. A silent server changes no
    // flag, so the loop can leave its wait only by the virtual clock.
    void StartDownload() override {
        log.push_back("download");
        started_ = clock_;
        switch (Way()) {
        case Serves::RefusesBeforeGoAhead:
            Refuse();
            break;
        case Serves::Silent:
            break;
        // Covers the three ways that begin with a go-ahead; what sets them apart comes after the
        // version was sent, in RunProgressDialog.
        default:
            state_.serverAnswered = 1;
            break;
        }
    }
    void SendVersion(uint32_t version) override {
        log.push_back("version " + std::to_string(version));
        // Kept because the server picks its file by this number: after 100 it serves 100to101.rtp,
        // after 101 the next step.
        sentVersion_ = version;
    }
    // Plays the rest of the download in one go. Each branch sets downloadDone, so the dialog
    // returns with the transfer over, whether it brought a file or a refusal.
    void RunProgressDialog() override {
        log.push_back("progress");
        switch (Way()) {
        case Serves::RefusesAfterVersion:
            Refuse();
            break;
        case Serves::RefusesName:
            // The header's version is taken before its name is refused.
            state_.patchTargetVersion = state_.localVersion = scenario_.files.at(sentVersion_).target;
            // The record now shows the target version together with a failure. The next server is
            // still expected to be sent version 100, so the loop must not go on from localVersion
            // here.
            state_.downloadFailed = state_.serverAnswered = state_.downloadDone = 1;
            break;
        default: {
            const Served& file = scenario_.files.at(sentVersion_);
            state_.patchTargetVersion = state_.localVersion = file.target;
            state_.patchFileName = Keep(file.name);
            // Nothing in this class clears these flags or downloadFailed again, so any reset
            // between two downloads is up to the loop.
            state_.patchReady = state_.downloadDone = 1;
        }
        }
    }
    // Answers at once, without moving the clock or logging. On false the cases expect message 85
    // and exit 233 with no disconnect, after a file as well as after a refusal.
    bool WaitForDownloadEnd(uint32_t) override { return scenario_.threadEnds; }
    bool AbandonDownload(uint32_t) override {
        // The time since StartDownload is the sum of the loop's own sleeps, as nothing else moves
        // the clock. That makes the expected 10100 ms exact on a machine of any speed.
        log.push_back("abandon after " + std::to_string(clock_ - started_) + " ms");
        return scenario_.abandonEnds;
    }
    // Not logged, so the expected logs do not pin down when or how often the search dialog is
    // ended.
    void EndSearchDialog() override {}
    void StartPatchingDialog() override { log.push_back("patching"); }
    void EndPatchingDialog() override { log.push_back("patching ends"); }
    // Logged before the outcome is looked up, so a program that fails to verify still shows as an
    // attempt, three times in the case that gives up.
    ApplyOutcome StartProgram(const char* name) override {
        log.push_back(std::string("start ") + name);
        return Outcome(name);
    }
    ApplyOutcome ApplyLibraryPatch(const char* name, uint32_t from, uint32_t to) override {
        log.push_back(std::string("apply ") + name + " " + std::to_string(from) + "->" + std::to_string(to));
        return Outcome(name);
    }
    void RecordVersion(uint32_t version) override { log.push_back("Version " + std::to_string(version)); }
    // Kept apart from RecordVersion in the log because only a plain file is expected to cause
    // both; library patches and programs record the version alone.
    bool RewriteVersionFile(uint32_t version) override {
        log.push_back("Version.Txt " + std::to_string(version));
        return true;
    }
    // Deleting and forgetting are logged apart: a file that could not be applied is deleted, while
    // a plain file or a program that was started is only forgotten.
    void DeleteDownloadedFile(const char* name) override { log.push_back(std::string("delete ") + name); }
    void ForgetDownload(const char* name) override { log.push_back(std::string("forget ") + name); }
    void OpenReleaseNotes() override { log.push_back("Release.Txt"); }
    // Gives the number in place of a text, so ShowError logs "error message 85". It holds no
    // conversions, so fitting a file name and reason to it leaves it unchanged.
    std::string MessageText(int number) override { return "message " + std::to_string(number); }
    void ShowError(const std::string& text) override { log.push_back("error " + text); }
    // The only place where time passes. A ten-second wait costs the test no real time, but a loop
    // that waited without calling Sleep would never see the clock move.
    void Sleep(uint32_t ms) override { clock_ += ms; }
    uint32_t Now() override { return clock_; }

private:
    // A server that is not in the map, or no connection at all, counts as silent, so a download
    // started without a connection gets no answer.
    Serves Way() const {
        auto found = scenario_.listening.find(connected_);
        return found == scenario_.listening.end() ? Serves::Silent : found->second;
    }

    // As the download thread tells a refusal: the servers it names queued first, then the flags.
    void Refuse() {
        // Named servers go to the back of the queue. With c:3 still untried when a:1 names b:2,
        // the loop is expected to try c:3 first and then b:2.
        auto named = scenario_.named.find(connected_);
        if (named != scenario_.named.end())
            for (const std::string& server : named->second) Queue(server);
        // Both versions drop to 0, so the loop cannot take the version for the next server from
        // them; the cases expect 100 to be sent there again.
        state_.patchTargetVersion = state_.localVersion = 0;
        state_.downloadFailed = state_.serverAnswered = state_.downloadDone = 1;
    }

    // Hosts and names live as long as the world, as they live for the whole run in the program.
    char* Keep(const std::string& text) { return &texts_.emplace_back(text)[0]; }
    void Queue(const std::string& server) {
        // Splits "a:1" into host "a" and port 1. The colon is required: without it the whole text
        // goes to stoi, which throws for a name.
        const std::size_t colon = server.find(':');
        PatchServer& entry = entries_.emplace_back();
        entry.host = Keep(server.substr(0, colon));
        entry.port = static_cast<uint16_t>(std::stoi(server.substr(colon + 1)));
        // The entry is filled in before the lock is taken, so the lock covers only the push and
        // the list never holds a half-built server.
        CriticalLockGuard hold(state_.patchServersLock);
        state_.patchServers.Push(&entry);
    }
    // A name without an entry gets a default ApplyOutcome, which the loop takes as applied.
    ApplyOutcome Outcome(const char* name) const {
        auto found = scenario_.outcomes.find(name);
        return found == scenario_.outcomes.end() ? ApplyOutcome() : found->second;
    }

    const Scenario& scenario_;
    PatchStateRecord& state_;
    // A deque because the record keeps pointers into these texts and entries, and adding at its
    // end leaves the existing elements where they are. A vector would move them when it grows and
    // leave the pointers dangling.
    std::deque<std::string> texts_;
    std::deque<PatchServer> entries_;
    std::string connected_;
    uint32_t sentVersion_ = 0;
    uint32_t clock_ = 0, started_ = 0;
};

// Runs one loop and adds how it ended as the last log entry, so a case compares acts and ending
// together. Names and servers in the record point into the World, which is gone on return;
// afterwards read only plain values such as failoverCount.
std::vector<std::string> RunLoop(const Scenario& scenario, PatchStateRecord& state) {
    World world(scenario, state);
    const RunEnd end = PatchLoop(state, world).Run();
    world.log.push_back(end.exits ? "exit " + std::to_string(static_cast<int>(end.code)) : "returns");
    return world.log;
}

struct Case {
    const char* name;
    Scenario scenario;
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PatchLoopTest : public ::testing::TestWithParam<Case> {};

TEST_P(PatchLoopTest, RunsTheScenario) {
    auto state = std::make_unique<PatchStateRecord>();
    EXPECT_EQ(RunLoop(GetParam().scenario, *state), GetParam().expected);
}

// Starts after the connect, because the cases reach this same ending by different servers; Then()
// puts their own connects and failovers in front.
const std::vector<std::string> kFirstPatchApplied = {
    "download",    "version 100", "progress",      "patching", "apply 100to101.rtp 100->101",
    "Version 101", "Release.Txt", "patching ends", "returns"};

// Takes the first part by value, so appending changes a copy and the shared kFirstPatchApplied
// stays as it is for the next case.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// A file fetched and tried three times, deleted after each failure; the third ends the run with
// `message`.
std::vector<std::string> FailsThreeTimes(const std::string& attempt, const std::string& file, const char* message) {
    std::vector<std::string> log;
    for (int round = 0; round < 3; ++round) {
        // Each retry drops the connection and fetches the file again. No disconnect follows the
        // third failure, where the message and the exit come directly after "patching ends".
        if (round > 0) log.push_back("disconnect");
        // The version sent stays 100 in each round, since a failed file must not move the
        // installed version on.
        for (const char* act : {"connect a:1", "download", "version 100", "progress", "patching"}) log.push_back(act);
        for (const std::string& act : {attempt, "delete " + file, std::string("patching ends")}) log.push_back(act);
    }
    log.push_back(message);
    log.push_back("exit 234");
    return log;
}

// Each log is compared whole and in order, so an extra, missing or misplaced act fails the case.
// The helpers and kFirstPatchApplied must stay above this table, which uses them while it is
// initialized.
const Case kCases[] = {
    {"PatchesOneVersionAtATimeReconnectingForEach",
     Scenario().Announced(102).Serving(101, "101to102.rtp", 102),
     {"connect a:1", "download", "version 100", "progress", "patching", "apply 100to101.rtp 100->101", "Version 101",
      "patching ends", "disconnect", "connect a:1", "download", "version 101", "progress", "patching",
      "apply 101to102.rtp 101->102", "Version 102", "Release.Txt", "patching ends", "returns"}},
    {"NoServerAcceptsTheConnection",
     Scenario().Queued({"b:2", "c:3"}),
     {"connect b:2 refused", "connect c:3 refused", "error message 85", "exit 233"}},
    {"NoServerAnnounced", Scenario().Queued({}), {"error message 85", "exit 233"}},
    {"TheFirstWalkStopsAtTheFirstServerThatAccepts", Scenario().Queued({"b:2", "a:1", "c:3"}),
     Then({"connect b:2 refused", "connect a:1"}, kFirstPatchApplied)},
    // The servers a refusal names join the queue behind those the first walk left.
    {"ARefusalBeforeTheGoAheadFailsOverToTheUntriedServersThenToTheOnesItNames",
     Scenario()
         .Queued({"a:1", "c:3"})
         .Listening("a:1", Serves::RefusesBeforeGoAhead)
         .Names("a:1", {"b:2"})
         .Listening("b:2", Serves::File),
     Then({"connect a:1", "download", "disconnect", "connect c:3 refused", "connect b:2"}, kFirstPatchApplied)},
    {"ARefusalInReplyToTheVersionFailsOverToo",
     Scenario().Listening("a:1", Serves::RefusesAfterVersion).Names("a:1", {"b:2"}).Listening("b:2", Serves::File),
     Then({"connect a:1", "download", "version 100", "progress", "disconnect", "connect b:2"}, kFirstPatchApplied)},
    // The header's version is not taken for the one reached: the run would end as if patched.
    {"ARefusedNameFailsOverWithoutTakingItsVersion",
     Scenario().Queued({"a:1", "b:2"}).Listening("a:1", Serves::RefusesName).Listening("b:2", Serves::File),
     Then({"connect a:1", "download", "version 100", "progress", "disconnect", "connect b:2"}, kFirstPatchApplied)},
    {"LaterCyclesReconnectToTheServerFailedOverTo",
     Scenario()
         .Announced(102)
         .Serving(101, "101to102.rtp", 102)
         .Listening("a:1", Serves::RefusesBeforeGoAhead)
         .Names("a:1", {"b:2"})
         .Listening("b:2", Serves::File),
     {"connect a:1", "download",      "disconnect",
      "connect b:2", "download",      "version 100",
      "progress",    "patching",      "apply 100to101.rtp 100->101",
      "Version 101", "patching ends", "disconnect",
      "connect b:2", "download",      "version 101",
      "progress",    "patching",      "apply 101to102.rtp 101->102",
      "Version 102", "Release.Txt",   "patching ends",
      "returns"}},
    {"AFailoverThatFindsNoServerEndsTheRun",
     Scenario().Listening("a:1", Serves::RefusesBeforeGoAhead).Names("a:1", {"b:2"}),
     {"connect a:1", "download", "disconnect", "connect b:2 refused", "error message 85", "exit 233"}},
    {"ASilentServerIsGivenUpAfterTenSeconds",
     Scenario().Queued({"a:1", "b:2"}).Listening("a:1", Serves::Silent).Listening("b:2", Serves::File),
     Then({"connect a:1", "download", "abandon after 10100 ms", "disconnect", "connect b:2"}, kFirstPatchApplied)},
    {"ASilentServerWhoseThreadDoesNotEndEndsTheRun",
     Scenario().Listening("a:1", Serves::Silent).AbandonStuck(),
     {"connect a:1", "download", "abandon after 10100 ms", "error message 85", "exit 233"}},
    {"AThreadThatDoesNotEndAfterItsFileEndsTheRun",
     Scenario().ThreadStuck(),
     {"connect a:1", "download", "version 100", "progress", "error message 85", "exit 233"}},
    {"AThreadThatDoesNotEndAfterARefusalEndsTheRun",
     Scenario().Listening("a:1", Serves::RefusesBeforeGoAhead).ThreadStuck(),
     {"connect a:1", "download", "error message 85", "exit 233"}},
    {"APlainFileRecordsItsVersionInTheSettingsAndVersionTxt",
     Scenario().Serving(100, "News.Txt", 101),
     {"connect a:1", "download", "version 100", "progress", "patching", "Version 101", "Version.Txt 101",
      "forget News.Txt", "patching ends", "returns"}},
    {"AProgramTakesOver",
     Scenario().Serving(100, "Setup.Exe", 101),
     {"connect a:1", "download", "version 100", "progress", "patching", "start Setup.Exe", "Version 101",
      "forget Setup.Exe", "exit 234"}},
    {"AProgramThatDoesNotVerifyIsDeletedAndTheRunEndsAfterThreeTries",
     Scenario().Serving(100, "Setup.exe", 101).Fails("Setup.exe", ApplyFailure::SignatureInvalid),
     FailsThreeTimes("start Setup.exe", "Setup.exe", "error message 193")},
    {"APatchTheLibraryRefusesIsDeletedAndTheRunEndsAfterThreeTries",
     Scenario().Fails("100to101.rtp", ApplyFailure::LibraryMissing),
     FailsThreeTimes("apply 100to101.rtp 100->101", "100to101.rtp", "error message 191")},
    // A stored reverse patch offered as the upgrade never reaches the library.
    {"ATargetNotAboveTheInstalledVersionIsNotApplied",
     Scenario().Serving(100, "100to99.elp", 99),
     {"connect a:1",        "download",           "version 100",   "progress",           "patching",
      "delete 100to99.elp", "patching ends",      "disconnect",    "connect a:1",        "download",
      "version 100",        "progress",           "patching",      "delete 100to99.elp", "patching ends",
      "disconnect",         "connect a:1",        "download",      "version 100",        "progress",
      "patching",           "delete 100to99.elp", "patching ends", "error message 190",  "exit 234"}},
    // Release.Txt follows only the library patch that reaches the announced version.
    {"APatchShortOfTheAnnouncedVersionOpensNoReleaseNotes",
     Scenario().Announced(102).Serving(101, "News.Txt", 102),
     {"connect a:1", "download", "version 100", "progress", "patching", "apply 100to101.rtp 100->101", "Version 101",
      "patching ends", "disconnect", "connect a:1", "download", "version 101", "progress", "patching", "Version 102",
      "Version.Txt 102", "forget News.Txt", "patching ends", "returns"}},
    {"TheFirstConnectionGoesThroughTheProxyLaterOnesDirect",
     Scenario()
         .Proxy("proxy.example")
         .Announced(102)
         .Serving(101, "101to102.rtp", 102)
         .Listening("proxy.example:11679", Serves::File),
     {"connect proxy.example:11679", "download", "version 100", "progress", "patching", "apply 100to101.rtp 100->101",
      "Version 101", "patching ends", "disconnect", "connect a:1", "download", "version 101", "progress", "patching",
      "apply 101to102.rtp 101->102", "Version 102", "Release.Txt", "patching ends", "returns"}},
    {"TheProxysOwnPort", Scenario().Proxy("proxy.example:8080").Listening("proxy.example:8080", Serves::File),
     Then({"connect proxy.example:8080"}, kFirstPatchApplied)},
    // An empty host would make the name lookup find this machine.
    {"AProxyWithoutAnAddressIsNeverTried",
     Scenario().Proxy("").Queued({"a:1", "b:2"}),
     {"error message 85", "exit 233"}},
};

// GoogleTest appends the returned name to the test's own, so case names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, PatchLoopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The sink gets nothing but the text, so it finds the run it belongs to through this pointer. Only
// one TracedRun may therefore exist at a time.
std::vector<std::string>* traces = nullptr;
void KeepTrace(const char* text) { traces->emplace_back(text); }

// The traces of one run, in order.
class TracedRun {
public:
    TracedRun() {
        // Set before the sink is installed, so that the first trace already has a list to go to.
        traces = &traced;
        platform::SetTraceSink(KeepTrace);
    }
    // Runs before the member list is destroyed, so no later trace reaches it. The pointer keeps
    // its old value until the next TracedRun sets it.
    ~TracedRun() { platform::SetTraceSink(nullptr); }
    // A copy's destructor would remove the sink while the first object still counts on it.
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;

    std::vector<std::string> traced;

    // Compares whole traces, so the text must include its line end where the trace has one.
    long Count(const std::string& text) const { return std::count(traced.begin(), traced.end(), text); }
    // Gives the number of traces when the text is absent, which callers must check before using it
    // as an index.
    std::size_t First(const std::string& text) const {
        return static_cast<std::size_t>(std::find(traced.begin(), traced.end(), text) - traced.begin());
    }
};

// A server that is always full and names only itself: each failover finds it again, until the
// count of one run passes the limit.
TEST(PatchLoopLimitTest, FailoversEndAfterTheLimit) {
    TracedRun run;
    PatchStateRecord state;
    const std::vector<std::string> log =
        RunLoop(Scenario().Listening("a:1", Serves::RefusesBeforeGoAhead).Names("a:1", {"a:1"}), state);
    std::vector<std::string> expected = {"connect a:1", "download"};
    // Runs kFailoverLimit + 1 times, once for each failover that still leads to a download. The
    // failover after those connects once more and then ends the run with message 85, without a
    // download.
    for (int failover = 0; failover <= kFailoverLimit; ++failover)
        expected.insert(expected.end(), {"disconnect", "connect a:1", "download"});
    expected.insert(expected.end(), {"disconnect", "connect a:1", "error message 85", "exit 233"});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(state.failoverCount, kFailoverLimit + 1);
    // One more start than Step 3: the last failover announces itself and connects, but is stopped
    // before that step.
    EXPECT_EQ(run.Count("Trying to find another Server\r\n"), kFailoverLimit + 2);
    EXPECT_EQ(run.Count("Step 3\r\n"), kFailoverLimit + 1);
}

// What the operator reads of a failover and of a silent server, in the order it happens.
TEST(PatchLoopTraceTest, TellsTheFailoverStepByStep) {
    TracedRun run;
    PatchStateRecord state;
    RunLoop(Scenario().Queued({"a:1", "b:2"}).Listening("a:1", Serves::Silent).Listening("b:2", Serves::File), state);
    // The server is traced in pieces, host, separator, port and line end, so "b : 2" takes four
    // entries here.
    const std::vector<std::string> failover = {"No answer from the patch server\r\n",
                                               "Trying to find another Server\r\n",
                                               "Step 1\r\n",
                                               "b",
                                               " : ",
                                               "2",
                                               "\r\n",
                                               "Step 2\r\n",
                                               "Step 3\r\n"};
    const std::size_t at = run.First(failover.front());
    // ASSERT stops the test here, because with the first line missing, `at` equals the size and
    // the range built below would run past the end.
    ASSERT_LT(at + failover.size(), run.traced.size());
    EXPECT_EQ(std::vector<std::string>(run.traced.begin() + at, run.traced.begin() + at + failover.size()), failover);
    // The first walk's connect trace has to come before the failover, which shows that the silent
    // server was reached by the normal path.
    EXPECT_LT(run.First("Trying to connect on server "), at);
    EXPECT_EQ(run.Count("Opening Release.Txt\r\n"), 1);
}

// The count is the run's, not the pass's: a later pass starts where the earlier one left it.
TEST(PatchLoopLimitTest, TheFailoverCountIsKeptAcrossPasses) {
    PatchStateRecord state;
    // Starts the run with the count already past the limit. The first failover still connects to
    // b:2, then ends with message 85 although b:2 would have served the file.
    state.failoverCount = kFailoverLimit + 1;
    EXPECT_EQ(RunLoop(Scenario()
                          .Listening("a:1", Serves::RefusesBeforeGoAhead)
                          .Names("a:1", {"b:2"})
                          .Listening("b:2", Serves::File),
                      state),
              (std::vector<std::string>{"connect a:1", "download", "disconnect", "connect b:2", "error message 85",
                                        "exit 233"}));
}

}  // namespace
