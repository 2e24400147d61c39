// elkspy SESSION.json
//
// Runs a Win32 program under test in the same Wine session, plays the player's part according to the
// session's rules and reports, one JSON object per line on stdout, every state of every top-level
// window the program (or a process it started) shows, every action taken, the exit code and the
// settings key afterwards. The session file is described in tests/e2e/README.md.
#include "HeldWindows.h"
#include "Json.h"
#include "RegistryScript.h"
#include "ScriptRule.h"
#include "WatchedProcess.h"
#include "WideText.h"
#include "WindowActions.h"
#include "WindowSnapshot.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Takes the event by value, so the tick is added to a copy. Flushing after each line lets the
// harness react while the run goes on, even though stdout is a pipe.
void Emit(JsonObjectWriter event) {
    std::string line = event.Number("tick", (long long)GetTickCount()).Text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

JsonObjectWriter Event(const char* name) {
    JsonObjectWriter event;
    event.String("event", name);
    return event;
}

// Lines from the harness while the run goes on: more rules, immediate actions, or the end.
class CommandInput {
public:
    // ReadFile blocks until the harness writes something, so reading has its own thread and the
    // poll loop never waits for input.
    void Start() {
        std::thread([this] { Read(); }).detach();
    }
    // Empties the queue in one swap, so the caller works through the lines without holding the
    // lock against the reader.
    std::deque<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        std::deque<std::string> lines;
        lines.swap(lines_);
        return lines;
    }
    // End of input counts only once the queue is empty too, so that lines sent just before the end
    // are still handled.
    bool Closed() {
        std::lock_guard<std::mutex> hold(lock_);
        return closed_ && lines_.empty();
    }

private:
    void Read() {
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        std::string pending;
        char buffer[4096];
        DWORD got = 0;
        // Ends on a failed read or on zero bytes, which is how a closed pipe or the end of a file
        // shows itself.
        while (input && input != INVALID_HANDLE_VALUE && ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got) {
            pending.append(buffer, got);
            // A read can stop in the middle of a line. From "ab\ncd" the line "ab" is queued and
            // "cd" waits in pending for the next read; a line counts once its newline has come.
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::lock_guard<std::mutex> hold(lock_);
                lines_.push_back(pending.substr(0, end));
            }
        }
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
    }

    std::mutex lock_;
    std::deque<std::string> lines_;
    bool closed_ = false;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::wstring BesideSpy(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\") + 1) + name;
}

// Windows that belong to the window manager's machinery rather than to what the program shows.
bool IsMachinery(const std::string& className) {
    return className == "IME" || className == "MSCTFIME UI" || className == "ComboLBox";
}

// Holds one run from registry setup to the final report. Run loops over Poll, which reports
// changes and lets rules act, and HandleCommands, which takes in what the harness sends. Both
// belong to the main thread; input_ alone is shared with the reader thread.
class SpySession {
public:
    explicit SpySession(const JsonValue& session) : session_(session) {
        const auto& rules = session["rules"].Items();
        // A rule's index is its position in the session; HandleCommands continues the count for
        // rules added later, so an index names one rule for the whole run.
        for (size_t i = 0; i < rules.size(); ++i) rules_.emplace_back(int(i), rules[i]);
    }

    int Run();

private:
    std::vector<HWND> FamilyWindows() const;
    void Poll();
    void Act(const ScriptRule* rule, const std::vector<JsonValue>& actions, const WindowSnapshot& window);
    bool HandleCommands();
    bool StopFileExists() const;
    void ReportWarnings() const;

    // A reference, so the parsed session has to outlive this object.
    const JsonValue& session_;
    std::vector<ScriptRule> rules_;
    WatchedProcess process_;
    CommandInput input_;
    // The JSON last reported for each window. Its keys are the windows taken to be open, and one
    // that is no longer found gets a "closed" event.
    std::map<HWND, std::string> lastState_;
    std::map<HWND, WindowSnapshot> lastSnapshot_;
    // Pairs of rule index and window from the previous poll, which give ReadyFor its
    // matchedBefore.
    std::set<std::pair<int, HWND>> matchedLastPoll_;
};

std::vector<HWND> SpySession::FamilyWindows() const {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, LPARAM(&all));
    // Remembers the answer per process for this one pass, so a process with many windows is opened
    // and checked once.
    std::map<DWORD, bool> family;
    std::vector<HWND> windows;
    for (HWND window : all) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        auto known = family.find(processId);
        if (known == family.end()) known = family.emplace(processId, process_.InFamily(processId)).first;
        if (known->second) windows.push_back(window);
    }
    return windows;
}

// Takes one look at the family's windows: reports new or changed ones, lets at most one rule act
// on each, then reports those that have gone. The order lets the harness read a window's state
// before the actions taken on it.
void SpySession::Poll() {
    std::set<std::pair<int, HWND>> matchedNow;
    std::set<HWND> seen;
    for (HWND handle : FamilyWindows()) {
        WindowSnapshot window = TakeSnapshot(handle);
        if (IsMachinery(window.className)) continue;
        seen.insert(handle);
        std::string state = window.Json();
        // For a new window the lookup creates an empty string, which differs from any JSON object,
        // so its first state is reported as well.
        if (lastState_[handle] != state) {
            Emit(Event("window").Raw("window", state));
            lastState_[handle] = state;
        }
        lastSnapshot_[handle] = window;
        for (auto& rule : rules_) {
            // An exhausted rule is passed over before the match, so it no longer speaks for the
            // window. With two rules for the same dialog, the first with times 1, the second takes
            // over after the first has fired.
            if (rule.Exhausted() || !rule.Matches(window)) continue;
            auto key = std::make_pair(rule.Index(), handle);
            // Noted even when the rule does not act yet; with a poll interval of 50 ms the rule
            // can fire on the next poll, about 50 ms later.
            matchedNow.insert(key);
            if (rule.ReadyFor(window, state, matchedLastPoll_.count(key) > 0)) {
                // The state recorded is the one from before the actions. If they change the
                // window, the next poll sees a new state and the rule may fire again.
                rule.Fired(window, state);
                Act(&rule, rule.Actions(), window);
            }
            break;  // the first rule that matches a window is the one that speaks for it
        }
    }
    for (auto it = lastState_.begin(); it != lastState_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        Emit(Event("closed").Number("hwnd", (long long)(UINT_PTR)it->first));
        lastSnapshot_.erase(it->first);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = lastState_.erase(it);
    }
    matchedLastPoll_.swap(matchedNow);
}

// Performs the actions in order on one and the same snapshot and reports each with its index. A
// failed action does not hold back the ones after it. The rule is null for actions the harness
// asked for directly, and the event then carries no rule number.
void SpySession::Act(const ScriptRule* rule, const std::vector<JsonValue>& actions, const WindowSnapshot& window) {
    for (size_t i = 0; i < actions.size(); ++i) {
        std::string problem = PerformAction(actions[i], window);
        JsonObjectWriter event = Event("action");
        if (rule) event.Number("rule", rule->Index());
        event.Number("hwnd", (long long)(UINT_PTR)window.handle)
            .String("title", window.title)
            .Number("index", (long long)i);
        event.Bool("ok", problem.empty());
        if (!problem.empty()) event.String("error", problem);
        Emit(event);
    }
}

// Returns false once the harness asks the run to stop.
bool SpySession::HandleCommands() {
    for (const std::string& line : input_.Take()) {
        if (line.find_first_not_of(" \r\t") == std::string::npos) continue;
        JsonValue command;
        try {
            command = JsonValue::Parse(line);
        } catch (const std::exception& fault) {
            Emit(Event("warning").String("text", fault.what()));
            // A line that cannot be parsed costs a warning and nothing more; the lines after it
            // are still carried out.
            continue;
        }
        // Lines queued behind the stop have already been taken from the input and are dropped with
        // it.
        if (command["stop"].AsBool()) return false;
        if (command.Has("rule")) rules_.emplace_back(int(rules_.size()), command["rule"]);
        if (command.Has("act")) {
            HWND handle = HWND(UINT_PTR((long long)command["act"]["hwnd"].AsNumber()));
            // A handle is accepted only if the last poll listed it, which keeps the harness from
            // acting on windows outside the family. The actions then get a fresh snapshot, since
            // controls may have changed since that poll.
            auto window = lastSnapshot_.find(handle);
            if (window == lastSnapshot_.end())
                Emit(Event("action")
                         .Number("hwnd", (long long)(UINT_PTR)handle)
                         .Bool("ok", false)
                         .String("error", "no such window"));
            else Act(nullptr, command["act"]["actions"].Items(), TakeSnapshot(handle));
        }
        // Sent after the command's rule or actions, so the harness can wait for the id and know
        // that their events came before it.
        if (command.Has("id")) Emit(Event("ack").Number("id", (long long)command["id"].AsNumber()));
    }
    if (session_["stop_on_stdin_eof"].AsBool() && input_.Closed()) return false;
    return true;
}

// The mere existence of the path stops the run, be it a file or a folder; its content is not read.
bool SpySession::StopFileExists() const {
    if (!session_["stop_file"].IsString()) return false;
    return GetFileAttributesW(FromUtf8(session_["stop_file"].AsString()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A window that would change the patcher's start-up and is not the scenario's own doing.
void SpySession::ReportWarnings() const {
    for (const auto& name : session_["absent_classes"].Items()) {
        HWND window = FindWindowW(FromUtf8(name.AsString()).c_str(), nullptr);
        if (!window) continue;
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        Emit(Event("warning").String("text", "a window of class " + name.AsString() +
                                                 " exists before the run (process " + std::to_string(processId) + ")"));
    }
}

// Returns 2 when the registry setup or the start fails and 0 otherwise, whatever the program's own
// exit code, which is reported as an event. A session without "program" just applies the registry
// values and reads them back.
int SpySession::Run() {
    std::string problem = ApplyRegistry(session_["registry"]);
    if (!problem.empty()) {
        Emit(Event("error").String("text", "registry: " + problem));
        return 2;
    }
    if (session_["program"].IsString()) {
        ReportWarnings();
        UnmanageWineWindows();
        if (session_["record_documents"].AsBool()) RedirectDocuments(BesideSpy(L"elkopen.exe"));
        // Lives to the end of this block, and so until after the last Poll.
        HeldWindows held(session_["hold_windows"]);
        std::wstring program = FromUtf8(session_["program"].AsString());
        // The quotes keep a path with spaces in one piece as the first argument. "arguments" is
        // appended to this default only; a given "command_line" is used as it stands.
        std::wstring commandLine = session_["command_line"].IsString() ? FromUtf8(session_["command_line"].AsString())
                                                                       : L"\"" + program + L"\"";
        if (!session_["command_line"].IsString() && !session_["arguments"].AsString().empty())
            commandLine += L" " + FromUtf8(session_["arguments"].AsString());
        problem = process_.Start(program, commandLine, FromUtf8(session_["directory"].AsString()));
        if (!problem.empty()) {
            Emit(Event("error").String("text", problem));
            return 2;
        }
        Emit(Event("started").Number("pid", (long long)process_.Id()));
        input_.Start();

        DWORD pollMs = DWORD(session_["poll_ms"].AsNumber(50));
        DWORD timeoutMs = DWORD(session_["timeout_ms"].AsNumber(120000));
        DWORD lingerMs = DWORD(session_["linger_ms"].AsNumber(0));
        // Differences of these unsigned ticks stay right when the counter wraps: from 0xFFFFFFF0
        // to 0x10 is 32 ms.
        DWORD start = GetTickCount(), endedAt = 0;
        bool ended = false;
        const char* stopReason = nullptr;
        for (;;) {
            Poll();
            if (!ended && process_.Ended()) {
                ended = true;
                endedAt = GetTickCount();
                Emit(Event("exited").Number("code", (long long)process_.ExitCode()));
            }
            // After the program's end, the processes it started may still show windows worth seeing.
            if (ended && (!process_.FamilyAlive() || GetTickCount() - endedAt >= lingerMs)) break;
            if (GetTickCount() - start >= timeoutMs) {
                stopReason = "timeout";
                break;
            }
            if (!HandleCommands() || StopFileExists()) {
                stopReason = "stopped";
                break;
            }
            Sleep(pollMs);
        }
        if (stopReason) Emit(Event(stopReason));
        // Has to be asked before the family is terminated, or processes left over after the
        // program's own end would go unreported.
        bool survivors = process_.FamilyAlive();
        process_.TerminateFamily();
        // The loop has not seen the program end in this case, so its exit is reported here and
        // marked as killed.
        if (!ended) Emit(Event("exited").Number("code", (long long)process_.ExitCode()).Bool("killed", true));
        else if (survivors) Emit(Event("terminated"));
        // One more look, so that windows that went away with their processes get their "closed"
        // events before the closing reports.
        Poll();
    }
    // Read after the family has been ended, so the dump shows what the run left behind. It is on
    // unless the session turns it off.
    if (session_["dump_registry"].AsBool(true))
        Emit(Event("registry").Raw("registry", RegistryJson(RegistryKeyPath(session_["registry"]))));
    Emit(Event("done"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // In text mode each "\n" would be written as "\r\n"; binary mode keeps the lines as Emit
    // builds them.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: elkspy SESSION.json\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    JsonValue session;
    try {
        session = JsonValue::Parse(text.str());
    } catch (const std::exception& fault) {
        Emit(Event("error").String("text", fault.what()));
        return 2;
    }
    return SpySession(session).Run();
}
