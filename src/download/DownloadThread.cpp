#include "download/DownloadThread.h"

#include "download/DownloadFiles.h"
#include "download/FreeSpace.h"
#include "download/ReplyCodec.h"
#include "download/ReplyGathering.h"
#include "download/StreamLink.h"
#include "download/TraceFormat.h"
#include "driver/BuiltInMessages.h"
#include "driver/MessageNumbers.h"
#include "driver/MessageTable.h"
#include "driver/MessageTemplate.h"
#include "driver/PatchState.h"
#include "driver/ProcessExit.h"
#include "platform/Platform.h"
#include "transport/CriticalLock.h"
#include "ui/Application.h"
#include "ui/Resources.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kRepaintIntervalMs = 250;
constexpr uint32_t kStallLimitMs = 60000;

std::atomic<FreeSpaceSource> freeSpaceSource{nullptr};
std::atomic<uint32_t> stallLimitMs{kStallLimitMs};

// Set by a download thread as its very last act; one Set per thread that ran, taken by one wait.
platform::Event& DownloadEnded() {
    static platform::Event ended;
    return ended;
}

HWND ProgressWindow() { return static_cast<HWND>(PatchState.progressWindow.load()); }

// InvalidateRect with no window would invalidate every window: without a dialog, nothing is done.
void RequestRepaint() {
    if (HWND window = ProgressWindow()) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
}

// The reply can arrive before the patch loop has opened the progress dialog, when the window
// recorded is still the last cycle's (gone) or none: the text waits for a live dialog. The
// standstill that follows has nothing else to do.
void ShowLowDiskText() {
    for (;;) {
        HWND window = ProgressWindow();
        if (window != nullptr && IsWindow(window)) {
            SetDlgItemTextA(window, IDC_PROGRESS_STATUS, messageTable.Copy(kPostponeText).c_str());
            return;
        }
        if (patchLink.IsAbandoned() || PatchState.downloadDone) return;
        platform::SleepMs(50);
    }
}

// Lets a new download thread start: called once, right before the flag that lets the patch loop
// go on. After it the thread touches nothing shared but the progress window.
void StepAside() { PatchState.downloadThreadActive = 0; }

// The open file leaves PatchState whenever it is closed, so nothing can use it afterwards.
std::FILE* TakeFile() {
    std::FILE* file = PatchState.patchFile;
    PatchState.patchFile = nullptr;
    return file;
}

char* NewText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

class Download {
public:
    void Run();

private:
    enum class Step { Goes, Ended };

    Step OnPhaseOne(int count);
    Step OnRefusal(const download::Refusal& refusal);
    Step OnHeader(const download::FileHeader& header);
    Step OnData(int count);
    Step Complete();
    Step EndWithoutFile(const char* trace);
    [[noreturn]] void FileFailure();
    bool OpenTarget(const download::FileHeader& header);

    download::ReplyGathering gathering;
};

void Download::Run() {
    for (;;) {
        if (PatchState.downloadDone) {
            StepAside();
            return;
        }
        platform::SleepMs(0);
        if (PatchState.streamPhase == 2 && PatchState.bytesReceived == PatchState.patchFileSize) {
            Complete();
            return;
        }
        // Phase 1 gathers a reply across receives; phase 2 never asks for more than the file still
        // lacks, so bytes past the announced size are never read, let alone written.
        unsigned char* space = gathering.Space();
        int capacity = static_cast<int>(gathering.SpaceLeft());
        if (PatchState.streamPhase == 2) {
            space = gathering.Buffer();
            capacity = static_cast<int>(
                std::min<uint32_t>(gathering.Capacity(), PatchState.patchFileSize - PatchState.bytesReceived));
        }
        // A transfer that stalls is a connection that is lost: what was written stays to be resumed.
        if (PatchState.streamPhase == 2 && !patchLink.WaitForData(stallLimitMs)) {
            platform::Trace("No data from the patch server\r\n");
            if (std::FILE* file = TakeFile()) std::fclose(file);
            FatalNetError();
        }
        int count = patchLink.IsAbandoned() ? 0 : patchLink.Receive(space, capacity);
        if (patchLink.IsAbandoned()) {
            platform::Trace("Download abandoned\r\n");
            if (std::FILE* file = TakeFile()) std::fclose(file);
            StepAside();
            return;
        }
        if (count <= 0) continue;
        platform::Trace("Receive something!");
        Step step = PatchState.streamPhase == 2 ? OnData(count) : OnPhaseOne(count);
        if (step == Step::Ended) return;
    }
}

Download::Step Download::OnPhaseOne(int count) {
    switch (gathering.Arrived(static_cast<std::size_t>(count))) {
    case download::ReplyGathering::Event::GoAhead:
        PatchState.serverAnswered = 1;
        return Step::Goes;
    case download::ReplyGathering::Event::NeedMore:
        return Step::Goes;
    case download::ReplyGathering::Event::Malformed:
        // Told like a refusal that names no reason: the download ends without a file. The versions
        // stay as they were, since nothing valid was read.
        return EndWithoutFile("Malformed reply!\r\n");
    case download::ReplyGathering::Event::Complete:
        break;
    }
    const download::Reply& reply = gathering.Taken();
    uint32_t version = reply.kind == download::ReplyKind::Refusal ? 0 : reply.header.version;
    PatchState.patchTargetVersion = version;
    PatchState.localVersion = version;
    return reply.kind == download::ReplyKind::Refusal ? OnRefusal(reply.refusal) : OnHeader(reply.header);
}

Download::Step Download::OnRefusal(const download::Refusal& refusal) {
    platform::Trace("Yeah un Erreuur!\r\n");
    switch (refusal.reason) {
    case download::kNoValidPatch: platform::Trace("No valid patch!\r\n"); break;
    case download::kServerFull: platform::Trace("Server Full!\r\n"); break;
    case download::kNotUpToDate: platform::Trace("Server is not up to date!\r\n"); break;
    default: break;
    }
    for (const download::AlternativeServer& alternative : refusal.servers) {
        // Entries live for the whole run: the patch loop keeps pointers to the host it connected to.
        auto* server = new PatchServer{alternative.port, NewText(alternative.host)};
        CriticalLockGuard guard(PatchState.patchServersLock);
        PatchState.patchServers.Push(server);
    }
    // Whatever the reason, nothing comes from this server: the patch loop moves on, to the
    // servers just queued first.
    return EndWithoutFile(nullptr);
}

Download::Step Download::OnHeader(const download::FileHeader& header) {
    platform::Trace("Woohoo on Update\r\n");
    PatchState.patchFileSize = header.size;
    FreeSpaceSource source = freeSpaceSource.load();
    uint64_t freeBytes = 0;
    // Free space that cannot be told does not stop the download: a disk that is really full shows
    // up as a write that fails.
    bool known = source != nullptr ? source(freeBytes) : WorkingDriveFreeBytes(freeBytes);
    if (known && freeBytes < download::RequiredFreeBytes(header.size)) {
        // Without the offset the server sends nothing more: the download stands still until the
        // player postpones.
        ShowLowDiskText();
        return Step::Goes;
    }
    platform::Trace("TTTTTTT: ");
    platform::Trace(header.name.c_str());
    platform::Trace("\r\n");
    download::DownloadRecord record = LoadDownloadRecord();
    download::TargetDecision decision =
        download::DecideTarget(header.name, header.size, header.version, record, LoadProtectedFiles(), LocalInstallation());
    if (decision.verdict != download::NameVerdict::Allowed) return EndWithoutFile(download::VerdictTrace(decision.verdict));
    if (decision.action == download::TargetAction::Refuse)
        return EndWithoutFile("Name refused: a file this patcher did not download\r\n");
    // The previous name is not freed: the progress dialog may be painting with it at this moment.
    PatchState.patchFileName = NewText(header.name);
    // Recorded before a byte is written, so that a run that ends in the middle leaves a file that
    // the next run may resume.
    record.Begin({header.name, header.size, header.version});
    if (!SaveDownloadRecord(record)) FileFailure();
    uint32_t length = 0;
    std::FILE* file = OpenDownloadTarget(decision.action, header.name.c_str(), header.size, length);
    if (file == nullptr) FileFailure();
    PatchState.patchFile = file;
    PatchState.bytesReceived = length;
    PatchState.streamPhase = 2;
    unsigned char offset[4];
    download::PutUint32(offset, PatchState.bytesReceived);
    SendToPatchServer(offset, sizeof offset);
    return Step::Goes;
}

Download::Step Download::OnData(int count) {
    std::FILE* file = PatchState.patchFile;
    if (std::fwrite(gathering.Buffer(), 1, static_cast<std::size_t>(count), file) != static_cast<std::size_t>(count))
        FileFailure();
    platform::Trace("Downloading\r\n");
    PatchState.bytesReceived += static_cast<uint32_t>(count);
    uint32_t now = platform::Ticks();
    if (now - PatchState.lastRepaintTick > kRepaintIntervalMs) {
        PatchState.lastRepaintTick = now;
        RequestRepaint();
    }
    TraceFormat("Value %d - %d\r\n", static_cast<int>(PatchState.bytesReceived.load()),
                static_cast<int>(PatchState.patchFileSize.load()));
    // The empty send paces the download (its 10 ms pause). It comes before the completion, so that
    // nothing touches patchLink once the patch loop may go on with the file.
    SendToPatchServer(nullptr, 0);
    if (PatchState.bytesReceived == PatchState.patchFileSize) return Complete();
    return Step::Goes;
}

Download::Step Download::Complete() {
    std::FILE* file = TakeFile();
    // A close that fails may have lost buffered bytes: the file is then not taken for complete.
    if (std::fclose(file) != 0) FileFailure();
    Sleep(100);
    StepAside();
    PatchState.patchReady = 1;
    PatchState.downloadDone = 1;
    PatchState.lastRepaintTick = platform::Ticks();
    RequestRepaint();
    return Step::Ended;
}

// A refusal of any reason, a reply that cannot be read, a name the download refuses: nothing
// comes from this server, so the patch loop fails over (it acts on serverAnswered with
// downloadFailed, before the go-ahead or after it).
Download::Step Download::EndWithoutFile(const char* trace) {
    if (trace != nullptr) platform::Trace(trace);
    StepAside();
    PatchState.downloadFailed = 1;
    PatchState.serverAnswered = 1;
    PatchState.downloadDone = 1;
    RequestRepaint();
    return Step::Ended;
}

// A file that cannot be opened, written or closed: the player is told which and where, and the run
// ends; what was written stays as a shorter, resumable prefix that is never taken for the whole
// patch. Reached from this thread, like a lost connection.
void Download::FileFailure() {
    platform::Trace("Cannot write the patch file!\r\n");
    if (std::FILE* file = TakeFile()) std::fclose(file);
    char folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    const char* name = PatchState.patchFileName.load();
    std::string where = std::string(folder) + "\\" + (name != nullptr ? name : "");
    std::string text = messageTable.Copy(kCannotWriteMessage);
    if (text.empty()) text = BuiltInMessage(kCannotWriteMessage);
    char shown[1025];  // wsprintfA writes at most 1024 characters and the terminator
    wsprintfA(shown, FitToArguments(text.c_str(), "s").c_str(), where.c_str());
    HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    MessageBoxA(owner, shown, "Error Message", MB_ICONHAND);
    EndProcess(ExitCode::Stopped);
}

}  // namespace

unsigned DownloadThread(void*) {
    platform::Trace("Init Func\r\n");
    // Test and set in one step, so two threads started together cannot both run.
    if (PatchState.downloadThreadActive.exchange(1) != 0) return 0;
    Download().Run();
    DownloadEnded().Set();
    return 0;
}

bool WaitForDownloadEnd(uint32_t timeoutMs) { return DownloadEnded().Wait(timeoutMs) == platform::WaitResult::Signalled; }

void SetFreeSpaceSource(FreeSpaceSource source) { freeSpaceSource = source; }

void SetStallLimit(uint32_t limitMs) { stallLimitMs = limitMs != 0 ? limitMs : kStallLimitMs; }

bool AbandonDownload(uint32_t timeoutMs) {
    patchLink.Abandon();
    return WaitForDownloadEnd(timeoutMs);
}
