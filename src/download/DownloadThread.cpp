#include "download/DownloadThread.h"

#include "download/FreeSpace.h"
#include "download/ReplyCodec.h"
#include "download/StreamLink.h"
#include "download/TraceFormat.h"
#include "driver/MessageTable.h"
#include "driver/PatchState.h"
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

constexpr int kLowDiskMessage = 183;
constexpr uint32_t kRepaintIntervalMs = 250;

std::atomic<FreeSpaceSource> freeSpaceSource{nullptr};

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
            SetDlgItemTextA(window, IDC_PROGRESS_STATUS, messageTable.Copy(kLowDiskMessage).c_str());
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
    Step FileFailure();
    bool OpenForResume(const std::string& name, uint32_t size);

    std::vector<unsigned char> buffer = std::vector<unsigned char>(download::kReplyCapacity);
    std::size_t pending = 0;  // bytes of a reply that has not yet arrived whole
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
        unsigned char* space = buffer.data();
        int capacity = static_cast<int>(buffer.size());
        if (PatchState.streamPhase == 2) {
            capacity = static_cast<int>(std::min<uint32_t>(capacity, PatchState.patchFileSize - PatchState.bytesReceived));
        } else {
            space += pending;
            capacity -= static_cast<int>(pending);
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
    // One byte with nothing gathered before it is the go-ahead; a reply is never one byte long.
    if (pending == 0 && count == 1) {
        PatchState.serverAnswered = 1;
        return Step::Goes;
    }
    pending += static_cast<std::size_t>(count);
    download::Reply reply = download::DecodeReply(buffer.data(), pending);
    switch (reply.kind) {
    case download::ReplyKind::NeedMore:
        return Step::Goes;
    case download::ReplyKind::Malformed:
        // Told like a refusal that names no reason: the download ends without a file. The versions
        // stay as they were, since nothing valid was read.
        return EndWithoutFile("Malformed reply!\r\n");
    case download::ReplyKind::Refusal:
    case download::ReplyKind::FileHeader:
        break;
    }
    pending = 0;
    uint32_t version = download::GetUint32(buffer.data());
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
    // The patch loop acts on serverAnswered, and its failover clears downloadDone: so downloadDone
    // and downloadFailed come first and serverAnswered last, after every entry is in the queue.
    StepAside();
    PatchState.downloadDone = 1;
    if (refusal.reason == download::kNoValidPatch || refusal.reason == download::kServerFull) {
        PatchState.downloadFailed = 1;
        PatchState.serverAnswered = 1;
    }
    RequestRepaint();
    return Step::Ended;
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
    if (!download::IsBareFileName(header.name)) return EndWithoutFile("Not a bare file name!\r\n");
    // The previous name is not freed: the progress dialog may be painting with it at this moment.
    PatchState.patchFileName = NewText(header.name);
    if (download::IsFetchedWhole(header.name)) {
        DeleteFileA(header.name.c_str());
        Sleep(100);
    }
    if (!OpenForResume(header.name, header.size)) return FileFailure();
    PatchState.streamPhase = 2;
    unsigned char offset[4];
    download::PutUint32(offset, PatchState.bytesReceived);
    SendToPatchServer(offset, sizeof offset);
    return Step::Goes;
}

// The resume offset is the local length. A local file longer than the announced size is not a
// prefix of it and is fetched anew from offset 0.
bool Download::OpenForResume(const std::string& name, uint32_t size) {
    std::FILE* file = std::fopen(name.c_str(), "ab");
    if (file == nullptr) return false;
    long long length = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
    if (length > static_cast<long long>(size)) {
        platform::Trace("Local file longer than announced, fetched anew\r\n");
        std::fclose(file);
        file = std::fopen(name.c_str(), "wb");
        length = 0;
    }
    if (file == nullptr || length < 0) {
        if (file != nullptr) std::fclose(file);
        return false;
    }
    PatchState.patchFile = file;
    PatchState.bytesReceived = static_cast<uint32_t>(length);
    return true;
}

Download::Step Download::OnData(int count) {
    std::FILE* file = PatchState.patchFile;
    if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(count), file) != static_cast<std::size_t>(count))
        return FileFailure();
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
    if (std::fclose(file) != 0) return FileFailure();
    Sleep(100);
    StepAside();
    PatchState.patchReady = 1;
    PatchState.downloadDone = 1;
    PatchState.lastRepaintTick = platform::Ticks();
    RequestRepaint();
    return Step::Ended;
}

Download::Step Download::EndWithoutFile(const char* trace) {
    platform::Trace(trace);
    StepAside();
    PatchState.downloadDone = 1;
    RequestRepaint();
    return Step::Ended;
}

// A file that cannot be opened, written or closed: the player is told (the low-disk text, the
// likely cause) and the download ends without a file; what was written stays as a shorter,
// resumable prefix that is never taken for the complete patch.
Download::Step Download::FileFailure() {
    if (std::FILE* file = TakeFile()) std::fclose(file);
    HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    MessageBoxA(owner, messageTable.Copy(kLowDiskMessage).c_str(), "Error Message", MB_ICONHAND);
    return EndWithoutFile("Cannot write the patch file!\r\n");
}

}  // namespace

unsigned DownloadThread(void*) {
    platform::Trace("Init Func\r\n");
    // Test and set in one step, so two threads started together cannot both run.
    if (PatchState.downloadThreadActive.exchange(1) != 0) return 0;
    Download().Run();
    return 0;
}

void SetFreeSpaceSource(FreeSpaceSource source) { freeSpaceSource = source; }

bool AbandonDownload(uint32_t timeoutMs) {
    patchLink.Abandon();
    uint32_t start = platform::Ticks();
    while (PatchState.downloadThreadActive) {
        if (platform::Ticks() - start > timeoutMs) return false;
        platform::SleepMs(10);
    }
    return true;
}
