#include "driver/win32/PatchLoop.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "download/win32/DownloadFiles.h"
#include "download/win32/DownloadThread.h"
#include "download/ReplyCodec.h"
#include "download/win32/PatchLink.h"
#include "driver/CycleDecision.h"
#include "driver/win32/MainThreadUi.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "driver/win32/PatchApply.h"
#include "driver/PatchFileKind.h"
#include "state/PatchState.h"
#include "state/ProcessExit.h"
#include "state/ServerList.h"
#include "driver/win32/VersionFileWrite.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"
#include "settings/win32/RegKeyHandler.h"
#include "transport/CriticalLock.h"
#include "ui/Application.h"
#include "ui/ProgressDialogs.h"
#include "ui/Resources.h"

namespace {

constexpr uint32_t kAnswerPollMs = 100;
// A download thread given up on ends as soon as its socket closes; this only bounds the wait.
constexpr uint32_t kThreadEndWaitMs = 5000;

// The download thread shows its progress in the dialog this loop opens for it.
unsigned RunDownload(void*) {
    static DownloadSettings settings{WorkingDriveFreeBytes, download::kStallLimitMs, &progressDialogView};
    return DownloadThread(&settings);
}

void PointLink(const char* host, uint16_t port) {
    patchLink.SetHost(host);
    patchLink.SetPort(port);
    patchLink.SetSocketType(1);
    patchLink.SetWaitModes(true, true);
}

void TracePort(uint16_t port) { platform::TraceFormat("%d", port); }

void RecordVersion(uint32_t version) { settings.WriteProfileInt("Version", version); }

// The download thread takes every reply's version as the one reached, also from a header whose
// name it then refused: the installation is still at the confirmed version, and the loop goes on
// until that reaches the announced one.
void NothingReceived() { PatchState.localVersion = PatchState.confirmedVersion; }

// The download thread's flags are read once it has ended: it signals that after the last of them.
// It ends right after raising them, so a thread that does not is stuck beyond help.
void LetTheThreadFinish() {
    if (!WaitForDownloadEnd(kThreadEndWaitMs)) EndWithMessage(kNoServerMessage, ExitCode::NoPatchServer);
}

class PatchLoop {
public:
    void Run();

private:
    enum class Answer { GoAhead, Refused };

    void FirstWalk();
    bool ConnectThroughProxy();
    // One download cycle; false when it ended without a complete file.
    bool Cycle();
    Answer WaitForAnswer();
    void HandleFile();
    void HandleProgram(const char* name);
    void HandleLibraryPatch(const char* name);
    // Traces why the file was not applied; true when its version has now failed too often.
    bool NoteFailure(const char* name, const ApplyOutcome& outcome);
    [[noreturn]] void GiveUp(const char* name, const ApplyOutcome& outcome);
    void Failover();
    void Reconnect();

    int patchCounter = 0;
    // The server that serves: the one the first walk or the last failover connected to.
    const char* savedHost = nullptr;
    uint16_t savedPort = 0;
    // The connection a failover has just made is the one the next cycle uses.
    bool freshConnection = false;
    // The same version failing cycle after cycle ends the run instead of fetching it for ever.
    FailureStreak failures;
};

void PatchLoop::Run() {
    FirstWalk();
    do {
        if (!Cycle()) return;
    } while (AnotherCycle(PatchState.patchReady, PatchState.localVersion, PatchState.serverVersion));
}

void PatchLoop::FirstWalk() {
    platform::Trace("Passer le Serveur!");
    PatchState.downloadDone = 0;
    {
        CriticalLockGuard hold(PatchState.patchServersLock);
        void* value = nullptr;
        while (!PatchState.downloadDone && PatchState.patchServers.Pop(value)) {
            auto* entry = static_cast<PatchServer*>(value);
            savedHost = entry->host;
            savedPort = entry->port;
            if (PatchState.useProxy) {
                PatchState.downloadDone = ConnectThroughProxy();
                continue;
            }
            platform::Trace("Trying to connect on server ");
            platform::Trace(entry->host);
            platform::Trace("\r\n");
            PointLink(entry->host, entry->port);
            PatchState.downloadDone = patchLink.Connect();
        }
    }
    if (!PatchState.downloadDone) {
        platform::Trace("No Server in list\r\n");
        SearchDialog.End(0);
        EndWithMessage(kNoServerMessage, ExitCode::NoPatchServer);
    }
}

bool PatchLoop::ConnectThroughProxy() {
    platform::Trace("LOGGIN ON PROXY!");
    platform::Trace("Trying to connect on server ");
    platform::Trace(PatchState.proxyAddress);
    platform::Trace("\r\n");
    std::string host;
    uint16_t port = 0;
    // An empty host would make the name lookup find this machine: such an attempt fails instead.
    if (!SplitAddress(PatchState.proxyAddress, kProxyPort, host, port)) {
        platform::Trace("No proxy address\r\n");
        return false;
    }
    PointLink(host.c_str(), port);
    return patchLink.Connect() != 0;
}

bool PatchLoop::Cycle() {
    PatchState.downloadDone = 0;
    if (patchCounter != 0 && !freshConnection) Reconnect();
    freshConnection = false;
    PatchState.patchReady = 0;
    PatchState.streamPhase = 1;
    // The progress dialog shows the file the server names; until it has named one (and the local
    // part of it is counted), the previous cycle's file would be shown as if fetched again. (The
    // name's text is not freed: such names live for the whole run.)
    PatchState.patchFileName = nullptr;
    PatchState.bytesReceived = 0;
    SearchDialog.End(0);
    StartDetached(RunDownload);

    if (WaitForAnswer() == Answer::Refused) {
        NothingReceived();
        Failover();
        return true;
    }
    unsigned char version[4];
    download::PutUint32(version, PatchState.confirmedVersion);
    SendToPatchServer(version, sizeof version);
    DialogBoxParamA(application->GetInstance(), MAKEINTRESOURCEA(IDD_PROGRESS), application->GetMainWindow(),
                    ProgressDialogProc, 0);
    LetTheThreadFinish();
    if (AfterDownload(PatchState.patchReady) == DownloadWay::FailOver) {
        // A refusal, an unreadable reply or a refused name in reply to the version: as before the
        // go-ahead, the loop fails over, to the servers it names first, rather than ending the run
        // as if the installation had been patched.
        NothingReceived();
        Failover();
        return true;
    }
    HandleFile();
    return true;
}

void PatchLoop::Reconnect() {
    patchLink.Disconnect();
    PointLink(savedHost, savedPort);
    patchLink.Connect();
}

// The download thread answers every refusal, unreadable reply and refused name before the go-ahead
// with downloadFailed beside serverAnswered; a server that stays silent past the time limit is
// given up like one that refused.
PatchLoop::Answer PatchLoop::WaitForAnswer() {
    const uint32_t start = platform::Ticks();
    for (;;) {
        // The thread raises downloadFailed before serverAnswered, so it is read after it.
        const bool answered = PatchState.serverAnswered;
        const bool failed = PatchState.downloadFailed;
        switch (JudgeAnswer(answered, failed, platform::Ticks() - start)) {
        case AnswerWay::Wait: platform::SleepMs(kAnswerPollMs); break;
        case AnswerWay::SendVersion: return Answer::GoAhead;
        case AnswerWay::FailOver: LetTheThreadFinish(); return Answer::Refused;
        case AnswerWay::GiveUp:
            platform::Trace("No answer from the patch server\r\n");
            if (!AbandonDownload(kThreadEndWaitMs)) EndWithMessage(kNoServerMessage, ExitCode::NoPatchServer);
            return Answer::Refused;
        }
    }
}

void PatchLoop::HandleFile() {
    StartDetached(PatchingDialogThread);
    const char* name = PatchState.patchFileName;
    switch (KindOfPatchFile(name)) {
    case PatchFileKind::Plain:
        RecordVersion(PatchState.patchTargetVersion);
        // The next start records the version from Version.Txt, so the file must say it too.
        if (!RewriteVersionFile(PatchState.patchTargetVersion)) platform::Trace("Version.Txt cannot be written\r\n");
        failures.Succeeded();
        PatchState.confirmedVersion = PatchState.localVersion.load();
        platform::SleepMs(1000);
        break;
    case PatchFileKind::Program: HandleProgram(name); break;
    case PatchFileKind::LibraryPatch: HandleLibraryPatch(name); break;
    }
    PatchingDialog.End(0);
    ++patchCounter;
    PatchState.patchReady = 1;
    PatchState.serverAnswered = 0;
    PatchState.downloadFailed = 0;
}

// A program that does not verify or cannot start is handled as a library patch that failed: the
// version goes back to the installed one, so the run is not taken for complete, and the file is
// removed, so that unchecked code does not stay in the installation and the next cycle fetches
// it afresh.
void PatchLoop::HandleProgram(const char* name) {
    const ApplyOutcome outcome = StartPatchProgram(name);
    if (outcome.Applied()) {
        RecordVersion(PatchState.localVersion);
        EndProcess(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
    }
    const bool giveUp = NoteFailure(name, outcome);
    PatchState.localVersion = PatchState.confirmedVersion;
    DeleteDownloadedFile(name);
    if (giveUp) GiveUp(name, outcome);
}

// The library is asked to apply the patch only from the confirmed version to the announced
// target, so that a stored reverse patch (or any other signed container) offered in place of the
// upgrade is refused; the version recorded is then the one the library confirmed.
void PatchLoop::HandleLibraryPatch(const char* name) {
    const uint32_t from = PatchState.confirmedVersion, to = PatchState.patchTargetVersion;
    ApplyOutcome outcome;
    if (to > from) outcome = ApplyLibraryPatch(name, from, to);
    else outcome.failure = ApplyFailure::NotAnUpgrade;
    if (!outcome.Applied()) {
        const bool giveUp = NoteFailure(name, outcome);
        PatchState.localVersion = PatchState.confirmedVersion;
        DeleteDownloadedFile(name);
        if (giveUp) GiveUp(name, outcome);
        return;
    }
    failures.Succeeded();
    PatchState.localVersion = to;
    RecordVersion(to);
    if (to == PatchState.serverVersion) {
        platform::Trace("Opening Release.Txt\r\n");
        ShellExecuteA(application->GetMainWindow(), "open", "Release.Txt", nullptr, nullptr, SW_SHOW);
    }
    PatchState.confirmedVersion = PatchState.localVersion.load();
}

bool PatchLoop::NoteFailure(const char* name, const ApplyOutcome& outcome) {
    platform::Trace(FailureTrace(name, outcome).c_str());
    return failures.Failed(PatchState.patchTargetVersion);
}

void PatchLoop::GiveUp(const char* name, const ApplyOutcome& outcome) {
    PatchingDialog.End(0);
    const int number = FailureMessageNumber(outcome.failure);
    ShowErrorMessage(FailureMessage(messageTable.Copy(number), name, outcome).c_str());
    EndProcess(ExitCode::Stopped);
}

void PatchLoop::Failover() {
    platform::Trace("Trying to find another Server\r\n");
    patchLink.Disconnect();
    platform::Trace("Step 1\r\n");
    PatchState.downloadDone = 0;
    {
        CriticalLockGuard hold(PatchState.patchServersLock);
        void* value = nullptr;
        while (!PatchState.downloadDone && PatchState.patchServers.Pop(value)) {
            auto* entry = static_cast<PatchServer*>(value);
            platform::Trace(entry->host);
            platform::Trace(" : ");
            TracePort(entry->port);
            platform::Trace("\r\n");
            PointLink(entry->host, entry->port);
            PatchState.downloadDone = patchLink.Connect();
            // The server failed over to is the one that serves from now on: later cycles
            // reconnect to it rather than to the one that refused.
            if (PatchState.downloadDone) {
                savedHost = entry->host;
                savedPort = entry->port;
            }
        }
    }
    platform::Trace("Step 2\r\n");
    if (FailoverEndsTheRun(PatchState.downloadDone, PatchState.failoverCount)) {
        SearchDialog.End(0);
        EndWithMessage(kNoServerMessage, ExitCode::NoPatchServer);
    }
    PatchState.downloadDone = 0;
    platform::Trace("Step 3\r\n");
    ++PatchState.failoverCount;
    PatchState.patchReady = 1;
    PatchState.serverAnswered = 0;
    PatchState.downloadFailed = 0;
    freshConnection = true;
}

}  // namespace

void runPatchLoop() { PatchLoop().Run(); }
