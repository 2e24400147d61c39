#include "download/win32/DownloadThread.h"

#include "download/win32/DownloadFiles.h"
#include "download/DownloadPump.h"
#include "download/DownloadSession.h"
#include "download/win32/FreeSpace.h"
#include "download/win32/PatchLink.h"
#include "texts/BuiltInMessages.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "texts/MessageTemplate.h"
#include "state/PatchState.h"
#include "state/ProcessExit.h"
#include "state/ProgressView.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "platform/Trace.h"
#include "ui/ProgressDialogs.h"

#include <windows.h>

#include <cstdio>

namespace {

// Set by a download thread as its very last act; one Set per thread that ran, taken by one wait.
platform::Event& DownloadEnded() {
    static platform::Event ended;
    return ended;
}

// The reply can arrive before the patch loop has opened the progress dialog: the text waits for a
// live dialog. The standstill that follows has nothing else to do.
void ShowLowDiskText(ProgressView& progress) {
    while (!progress.ShowLowDiskText()) {
        if (patchLink.IsAbandoned() || PatchState.downloadDone) return;
        platform::SleepMs(50);
    }
}

// The open file leaves PatchState whenever it is closed, so nothing can use it afterwards.
std::FILE* TakeFile() {
    std::FILE* file = PatchState.patchFile;
    PatchState.patchFile = nullptr;
    return file;
}

// A file that cannot be opened, written or closed: the player is told which and where, and the run
// ends. Reached from this thread, like a lost connection.
[[noreturn]] void FileFailure(ProgressView& progress) {
    char folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    const char* name = PatchState.patchFileName.load();
    std::string where = std::string(folder) + "\\" + (name != nullptr ? name : "");
    std::string text = messageTable.Copy(kCannotWriteMessage);
    if (text.empty()) text = BuiltInMessage(kCannotWriteMessage);
    char shown[1025];  // wsprintfA writes at most 1024 characters and the terminator
    wsprintfA(shown, FitToArguments(text.c_str(), "s").c_str(), where.c_str());
    progress.ShowError(shown);
    EndProcess(ExitCode::Stopped);
}

// The session's acts carried out with the installation's files, patchLink and the progress dialog.
class ThreadEffects : public download::SessionEffects {
public:
    explicit ThreadEffects(ProgressView& progress) : progress_(progress) {}

    void Send(const unsigned char* bytes, std::size_t count) override {
        SendToPatchServer(bytes, static_cast<int>(count));
    }
    download::DownloadRecord LoadRecord() override { return LoadDownloadRecord(); }
    bool SaveRecord(const download::DownloadRecord& record) override { return SaveDownloadRecord(record); }
    download::ProtectedFiles LoadProtectedFiles() override { return ::LoadProtectedFiles(); }
    const download::InstallationView& Installation() override { return installation_; }
    bool Open(download::TargetAction action, const std::string& name, uint32_t size, uint32_t& length) override {
        PatchState.patchFile = OpenDownloadTarget(action, name.c_str(), size, length);
        return PatchState.patchFile != nullptr;
    }
    bool Append(const unsigned char* bytes, std::size_t count) override {
        return std::fwrite(bytes, 1, count, PatchState.patchFile) == count;
    }
    bool Close() override { return std::fclose(TakeFile()) == 0; }
    void Pause(uint32_t ms) override { platform::SleepMs(ms); }
    void RequestRepaint() override { progress_.RequestRepaint(); }
    void ShowLowDiskText() override { ::ShowLowDiskText(progress_); }
    void FileFailure() override { ::FileFailure(progress_); }
    uint32_t Now() override { return platform::Ticks(); }

private:
    ProgressView& progress_;
    LocalInstallation installation_;
};

// patchLink as the pump receives on it.
class LinkSource : public download::StreamSource {
public:
    bool WaitForData(uint32_t timeoutMs) override { return patchLink.WaitForData(timeoutMs); }
    int Receive(unsigned char* buffer, int capacity) override { return patchLink.Receive(buffer, capacity); }
    bool IsAbandoned() override { return patchLink.IsAbandoned(); }
    void LetOthersRun() override { platform::SleepMs(0); }
    uint32_t Now() override { return platform::Ticks(); }
};

void Run(const DownloadSettings& settings) {
    // Without a view of its own, the thread shows what it shows in the progress dialog, as the
    // patch loop's does: so a test's thread, too, tells the player why the run ends.
    ThreadEffects effects(settings.progress != nullptr ? *settings.progress : progressDialogView);
    download::DownloadSession session(PatchState, effects, settings.freeSpace, settings.stallLimitMs);
    LinkSource link;
    if (download::Pump(session, link) == download::PumpEnd::Stalled) FatalNetError();
}

}  // namespace

unsigned DownloadThread(void* settings) {
    platform::Trace("Init Func\r\n");
    // Test and set in one step, so two threads started together cannot both run.
    if (PatchState.downloadThreadActive.exchange(1) != 0) return 0;
    static const DownloadSettings defaults;
    Run(settings != nullptr ? *static_cast<const DownloadSettings*>(settings) : defaults);
    DownloadEnded().Set();
    return 0;
}

bool WaitForDownloadEnd(uint32_t timeoutMs) {
    return DownloadEnded().Wait(timeoutMs) == platform::WaitResult::Signalled;
}

bool AbandonDownload(uint32_t timeoutMs) {
    patchLink.Abandon();
    return WaitForDownloadEnd(timeoutMs);
}
