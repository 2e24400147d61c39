#include "driver/PatchLoop.h"

#include "driver/CycleDecision.h"
#include "driver/PatchFileKind.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"
#include "state/ServerList.h"
#include "texts/MessageNumbers.h"
#include "transport/CriticalLock.h"

namespace {

void TracePort(uint16_t port) { platform::TraceFormat("%d", port); }

}  // namespace

RunEnd PatchLoop::Run() {
    if (!FirstWalk()) return end_;
    do {
        if (!Cycle()) return end_;
    } while (AnotherCycle(state_.patchReady, state_.localVersion, state_.serverVersion));
    return end_;
}

bool PatchLoop::NoPatchServer() {
    effects_.ShowError(effects_.MessageText(kNoServerMessage));
    end_ = RunEnd::Exit(ExitCode::NoPatchServer);
    return false;
}

// The download thread takes every reply's version as the one reached, also from a header whose
// name it then refused: the installation is still at the confirmed version, and the loop goes on
// until that reaches the announced one.
void PatchLoop::NothingReceived() { state_.localVersion = state_.confirmedVersion; }

// The download thread's flags are read once it has ended: it signals that after the last of them.
bool PatchLoop::LetTheThreadFinish() { return effects_.WaitForDownloadEnd(kThreadEndWaitMs) || NoPatchServer(); }

bool PatchLoop::FirstWalk() {
    platform::Trace("Passer le Serveur!");
    state_.downloadDone = 0;
    {
        CriticalLockGuard hold(state_.patchServersLock);
        void* value = nullptr;
        while (!state_.downloadDone && state_.patchServers.Pop(value)) {
            auto* entry = static_cast<PatchServer*>(value);
            savedHost_ = entry->host;
            savedPort_ = entry->port;
            if (state_.useProxy) {
                state_.downloadDone = ConnectThroughProxy();
                continue;
            }
            platform::Trace("Trying to connect on server ");
            platform::Trace(entry->host);
            platform::Trace("\r\n");
            state_.downloadDone = effects_.Connect(entry->host, entry->port);
        }
    }
    if (state_.downloadDone) return true;
    platform::Trace("No Server in list\r\n");
    effects_.EndSearchDialog();
    return NoPatchServer();
}

bool PatchLoop::ConnectThroughProxy() {
    platform::Trace("LOGGIN ON PROXY!");
    platform::Trace("Trying to connect on server ");
    platform::Trace(state_.proxyAddress);
    platform::Trace("\r\n");
    std::string host;
    uint16_t port = 0;
    // An empty host would make the name lookup find this machine: such an attempt fails instead.
    if (!SplitAddress(state_.proxyAddress, kProxyPort, host, port)) {
        platform::Trace("No proxy address\r\n");
        return false;
    }
    return effects_.Connect(host.c_str(), port);
}

bool PatchLoop::Cycle() {
    state_.downloadDone = 0;
    if (patchCounter_ != 0 && !freshConnection_) Reconnect();
    freshConnection_ = false;
    state_.patchReady = 0;
    state_.streamPhase = 1;
    // The progress dialog shows the file the server names; until it has named one (and the local
    // part of it is counted), the previous cycle's file would be shown as if fetched again. (The
    // name's text is not freed: such names live for the whole run.)
    state_.patchFileName = nullptr;
    state_.bytesReceived = 0;
    effects_.EndSearchDialog();
    effects_.StartDownload();

    switch (WaitForAnswer()) {
    case Answer::Ended:
        return false;
    case Answer::Refused:
        NothingReceived();
        return Failover();
    case Answer::GoAhead:
        break;
    }
    effects_.SendVersion(state_.confirmedVersion);
    effects_.RunProgressDialog();
    if (!LetTheThreadFinish()) return false;
    if (AfterDownload(state_.patchReady) == DownloadWay::FailOver) {
        // A refusal, an unreadable reply or a refused name in reply to the version: as before the
        // go-ahead, the loop fails over, to the servers it names first, rather than ending the run
        // as if the installation had been patched.
        NothingReceived();
        return Failover();
    }
    return HandleFile();
}

void PatchLoop::Reconnect() {
    effects_.Disconnect();
    effects_.Connect(savedHost_, savedPort_);
}

// The download thread answers every refusal, unreadable reply and refused name before the go-ahead
// with downloadFailed beside serverAnswered; a server that stays silent past the time limit is
// given up like one that refused.
PatchLoop::Answer PatchLoop::WaitForAnswer() {
    const uint32_t start = effects_.Now();
    for (;;) {
        // The thread raises downloadFailed before serverAnswered, so it is read after it.
        const bool answered = state_.serverAnswered;
        const bool failed = state_.downloadFailed;
        switch (JudgeAnswer(answered, failed, effects_.Now() - start)) {
        case AnswerWay::Wait:
            effects_.Sleep(kAnswerPollMs);
            break;
        case AnswerWay::SendVersion:
            return Answer::GoAhead;
        case AnswerWay::FailOver:
            return LetTheThreadFinish() ? Answer::Refused : Answer::Ended;
        case AnswerWay::GiveUp:
            platform::Trace("No answer from the patch server\r\n");
            if (!effects_.AbandonDownload(kThreadEndWaitMs)) {
                NoPatchServer();
                return Answer::Ended;
            }
            return Answer::Refused;
        }
    }
}

bool PatchLoop::HandleFile() {
    effects_.StartPatchingDialog();
    const char* name = state_.patchFileName;
    switch (KindOfPatchFile(name)) {
    case PatchFileKind::Plain:
        effects_.RecordVersion(state_.patchTargetVersion);
        // The next start records the version from Version.Txt, so the file must say it too.
        if (!effects_.RewriteVersionFile(state_.patchTargetVersion))
            platform::Trace("Version.Txt cannot be written\r\n");
        // The file is in place for good: nothing of it is left to resume or to clean.
        effects_.ForgetDownload(name);
        failures_.Succeeded();
        state_.confirmedVersion = state_.localVersion.load();
        effects_.Sleep(1000);
        break;
    case PatchFileKind::Program:
        if (!HandleProgram(name)) return false;
        break;
    case PatchFileKind::LibraryPatch:
        if (!HandleLibraryPatch(name)) return false;
        break;
    }
    effects_.EndPatchingDialog();
    ++patchCounter_;
    state_.patchReady = 1;
    state_.serverAnswered = 0;
    state_.downloadFailed = 0;
    return true;
}

// A program that does not verify or cannot start is handled as a library patch that failed: the
// version goes back to the installed one, so the run is not taken for complete, and the file is
// removed, so that unchecked code does not stay in the installation and the next cycle fetches
// it afresh.
bool PatchLoop::HandleProgram(const char* name) {
    const ApplyOutcome outcome = effects_.StartProgram(name);
    if (!outcome.Applied()) return NotApplied(name, outcome);
    effects_.RecordVersion(state_.localVersion);
    // It runs from its file, which is then its own to remove.
    effects_.ForgetDownload(name);
    end_ = RunEnd::Exit(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
    return false;
}

// The library is asked to apply the patch only from the confirmed version to the announced
// target, so that a stored reverse patch (or any other signed container) offered in place of the
// upgrade is refused; the version recorded is then the one the library confirmed.
bool PatchLoop::HandleLibraryPatch(const char* name) {
    const uint32_t from = state_.confirmedVersion, to = state_.patchTargetVersion;
    ApplyOutcome outcome;
    if (to > from) outcome = effects_.ApplyLibraryPatch(name, from, to);
    else outcome.failure = ApplyFailure::NotAnUpgrade;
    if (!outcome.Applied()) return NotApplied(name, outcome);
    failures_.Succeeded();
    state_.localVersion = to;
    effects_.RecordVersion(to);
    // The applied patch stays where it is, and stays this patcher's own: a later download of its
    // name (after a step down below it) resumes it rather than finding a file it may not touch.
    if (to == state_.serverVersion) {
        platform::Trace("Opening Release.Txt\r\n");
        effects_.OpenReleaseNotes();
    }
    state_.confirmedVersion = state_.localVersion.load();
    return true;
}

bool PatchLoop::NotApplied(const char* name, const ApplyOutcome& outcome) {
    platform::Trace(FailureTrace(name, outcome).c_str());
    const bool giveUp = failures_.Failed(state_.patchTargetVersion);
    state_.localVersion = state_.confirmedVersion;
    effects_.DeleteDownloadedFile(name);
    if (!giveUp) return true;
    effects_.EndPatchingDialog();
    const int number = FailureMessageNumber(outcome.failure);
    effects_.ShowError(FailureMessage(effects_.MessageText(number), name, outcome));
    end_ = RunEnd::Exit(ExitCode::Stopped);
    return false;
}

bool PatchLoop::Failover() {
    platform::Trace("Trying to find another Server\r\n");
    effects_.Disconnect();
    platform::Trace("Step 1\r\n");
    state_.downloadDone = 0;
    {
        CriticalLockGuard hold(state_.patchServersLock);
        void* value = nullptr;
        while (!state_.downloadDone && state_.patchServers.Pop(value)) {
            auto* entry = static_cast<PatchServer*>(value);
            platform::Trace(entry->host);
            platform::Trace(" : ");
            TracePort(entry->port);
            platform::Trace("\r\n");
            state_.downloadDone = effects_.Connect(entry->host, entry->port);
            // The server failed over to is the one that serves from now on: later cycles
            // reconnect to it rather than to the one that refused.
            if (state_.downloadDone) {
                savedHost_ = entry->host;
                savedPort_ = entry->port;
            }
        }
    }
    platform::Trace("Step 2\r\n");
    if (FailoverEndsTheRun(state_.downloadDone, state_.failoverCount)) {
        effects_.EndSearchDialog();
        return NoPatchServer();
    }
    state_.downloadDone = 0;
    platform::Trace("Step 3\r\n");
    ++state_.failoverCount;
    state_.patchReady = 1;
    state_.serverAnswered = 0;
    state_.downloadFailed = 0;
    freshConnection_ = true;
    return true;
}
