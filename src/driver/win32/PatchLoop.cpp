/*
 * Supplies PatchLoop with its acts: the ones here mostly pass straight on to a global object or a
 * free function, and those shared with the version decision come from PatchingActs. The download
 * runs on a detached thread, so the main thread is free to sit in the modal progress dialog
 * meanwhile. No thread handle is kept; the loop follows the download's end through
 * WaitForDownloadEnd and AbandonDownload, each with a time limit.
 */
#include "driver/win32/PatchLoop.h"

#include <windows.h>
#include <shellapi.h>

#include "download/ReplyCodec.h"
#include "download/win32/DownloadFiles.h"
#include "download/win32/DownloadThread.h"
#include "download/win32/PatchLink.h"
#include "driver/PatchLoop.h"
#include "driver/win32/MainThreadUi.h"
#include "driver/win32/PatchingActs.h"
#include "driver/win32/VersionFileWrite.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "state/PatchState.h"
#include "texts/MessageTable.h"
#include "ui/Application.h"
#include "ui/ProgressDialogs.h"
#include "ui/Resources.h"

namespace {

// The download thread shows its progress in the dialog this loop opens for it.
unsigned RunDownload(void*) {
    // Initialised at the first download and handed to later ones as the same object, so a change
    // made in it would carry over.
    static DownloadSettings settings{WorkingDriveFreeBytes, download::kStallLimitMs, &progressDialogView};
    return DownloadThread(&settings);
}

// The patch loop's acts, with patchLink, the download thread, the dialogs and the settings.
class LoopEffects : public PatchingActs<PatchLoopEffects> {
public:
    bool Connect(const char* host, uint16_t port) override {
        // Connect takes no arguments, so host, port, type and wait modes must be set before it.
        patchLink.SetHost(host);
        patchLink.SetPort(port);
        patchLink.SetSocketType(1);
        patchLink.SetWaitModes(true, true);
        return patchLink.Connect() != 0;
    }
    void Disconnect() override { patchLink.Disconnect(); }
    void StartDownload() override { StartDetached(RunDownload); }
    void SendVersion(uint32_t version) override {
        unsigned char bytes[4];
        download::PutUint32(bytes, version);
        SendToPatchServer(bytes, sizeof bytes);
    }
    void RunProgressDialog() override {
        DialogBoxParamA(application->GetInstance(), MAKEINTRESOURCEA(IDD_PROGRESS), application->GetMainWindow(),
                        ProgressDialogProc, 0);
    }
    // The leading :: matters here and below: without it the name would find this member again and
    // recurse without end.
    bool WaitForDownloadEnd(uint32_t timeoutMs) override { return ::WaitForDownloadEnd(timeoutMs); }
    bool AbandonDownload(uint32_t timeoutMs) override { return ::AbandonDownload(timeoutMs); }
    bool RewriteVersionFile(uint32_t version) override { return ::RewriteVersionFile(version); }
    void DeleteDownloadedFile(const char* name) override { ::DeleteDownloadedFile(name); }
    void ForgetDownload(const char* name) override { ::ForgetDownload(name); }
    void OpenReleaseNotes() override {
        // Opens the notes in the program registered for such files and does not wait for it to
        // close.
        ShellExecuteA(application->GetMainWindow(), "open", "Release.Txt", nullptr, nullptr, SW_SHOW);
    }
    std::string MessageText(int number) override { return messageTable.Copy(number); }
    void ShowError(const std::string& text) override { ShowErrorMessage(text.c_str()); }
    void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
    uint32_t Now() override { return platform::Ticks(); }
};

}  // namespace

RunEnd runPatchLoop() {
    LoopEffects effects;
    return PatchLoop(PatchState, effects).Run();
}
