/*
 * Drives the real progress and wait dialogs from a second thread and checks what they show and how
 * they end. For the progress dialog the test thread sits in the modal call while a helper thread
 * plays the downloader: it finds the window, changes the global PatchState, asks for a repaint and
 * reads the status text back. The wait dialogs run on platform threads instead, and the test
 * thread ends them as the driver would. Cases that end the whole process run as death tests.
 */
#include "ui/ProgressDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "DialogTestSupport.h"
#include "Installation.h"
#include "state/PatchState.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "ui/Resources.h"

namespace {

using uitest::WaitUntil;

std::string TextOf(HWND dialog, int id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The download thread's way to ask for a repaint.
void Repaint() { progressDialogView.RequestRepaint(); }

// The visible progress dialog of this process: other tests' patchers may show dialogs of the same
// caption beside it.
HWND FindProgressDialog() {
    // Passing the last hit back as the second argument continues the search behind it, so a window
    // of another process does not hide ours. "#32770" is the window class of standard dialogs.
    for (HWND dialog = FindWindowExA(nullptr, nullptr, "#32770", "Eldmark Auto Patch"); dialog;
         dialog = FindWindowExA(nullptr, dialog, "#32770", "Eldmark Auto Patch")) {
        DWORD process = 0;
        GetWindowThreadProcessId(dialog, &process);
        // The postpone button tells this dialog from the wait dialogs, which carry the same
        // caption.
        if (process == GetCurrentProcessId() && IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_POSTPONE))
            return dialog;
    }
    return nullptr;
}

class ProgressDialogsTest : public ::testing::Test {
protected:
    // Constructed before SetUp runs, so the files written there land in the fresh folder.
    uitest::InstallationFolder installation;

    void SetUp() override {
        uitest::WriteAndOpenMessages();
        // PatchState is global, so the values a previous test left, above all downloadDone, must
        // be cleared before a dialog opens.
        PatchState.patchFileName = nullptr;
        PatchState.bytesReceived = 0;
        PatchState.patchFileSize = 0;
        PatchState.downloadDone = 0;
    }

    static INT_PTR ShowProgressDialog() {
        // Blocks until the dialog ends and returns its end code, so whatever a test does to the
        // open dialog has to come from another thread.
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDialogProc,
                               0);
    }

    static HWND WaitForProgressWindow() {
        HWND found = nullptr;
        // The result is null if no dialog appears before WaitUntil gives up.
        WaitUntil([&] { return (found = FindProgressDialog()) != nullptr; });
        return found;
    }
};

TEST_F(ProgressDialogsTest, ShowsProgressIgnoresEnterEscapeAndCloseAndEndsAtTheRepaintAfterTheDownload) {
    static char fileName[] = "patch12.rtp";
    std::string button, before, during;
    bool openAfterKeys = false;
    std::atomic<bool> returned{false};
    std::thread downloader([&] {
        HWND dialog = WaitForProgressWindow();
        button = TextOf(dialog, IDC_POSTPONE);
        before = TextOf(dialog, IDC_PROGRESS_STATUS);
        // The name goes last: until it is set the dialog shows its connecting text, so a paint in
        // between does not show the name with the old counts.
        PatchState.bytesReceived = 1001;
        PatchState.patchFileSize = 2500000;
        PatchState.patchFileName = fileName;
        Repaint();
        // Windows paints before UpdateWindow returns; Wine may do it a moment later.
        WaitUntil([&] { return TextOf(dialog, IDC_PROGRESS_STATUS) != before; });
        during = TextOf(dialog, IDC_PROGRESS_STATUS);

        // IDOK and IDCANCEL are the commands the dialog manager makes of Enter and Escape.
        // SendMessageA returns only after the dialog has handled each one.
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        SendMessageA(dialog, WM_CLOSE, 0, 0);
        // Keys are posted, not sent, because the dialog's message loop does the translation into
        // commands; a sent key would go straight to the button's window procedure.
        PostMessageA(GetDlgItem(dialog, IDC_POSTPONE), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(GetDlgItem(dialog, IDC_POSTPONE), WM_KEYDOWN, VK_RETURN, 0);
        SendMessageA(dialog, WM_NULL, 0, 0);
        // Posted keys are handled at some later moment, so a dialog that wrongly ended on them
        // gets time to do so before the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        openAfterKeys = !returned && IsWindowVisible(dialog);

        // Setting the flag closes nothing by itself; the dialog acts on it at the next repaint.
        PatchState.downloadDone = 1;
        Repaint();
    });
    const INT_PTR result = ShowProgressDialog();
    returned = true;
    // The strings and the flag written by the helper may be read only after this join.
    downloader.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(button, uitest::kPostpone);
    EXPECT_EQ(before, "Connecting to Server....");
    // 1001 is just above the border of 1000 and shows as 1.0 k; 2500000 shows as 2.5 M.
    EXPECT_EQ(during, "patch12.rtp: 1.0 k of 2.5 M");
    EXPECT_TRUE(openAfterKeys);
}

TEST_F(ProgressDialogsTest, FileNamedBeforeOpeningIsShownAtOnce) {
    static char fileName[] = "big.rtp";
    // No repaint is requested before the text is read, so the first paint alone must pick up these
    // values.
    PatchState.patchFileName = fileName;
    PatchState.bytesReceived = 1000;
    PatchState.patchFileSize = 1000000;
    std::string shown;
    std::thread downloader([&] {
        HWND dialog = WaitForProgressWindow();
        shown = TextOf(dialog, IDC_PROGRESS_STATUS);
        PatchState.downloadDone = 1;
        Repaint();
    });
    EXPECT_EQ(ShowProgressDialog(), 0);
    downloader.join();
    // Both counts sit exactly on a border and keep the smaller unit: 1000 stays in b and 1000000
    // in k.
    EXPECT_EQ(shown, "big.rtp: 1000.0 b of 1000.0 k");
}

TEST_F(ProgressDialogsTest, PostponeEndsTheProcessWith234WhateverTheNotification) {
    // The high word of wParam carries the button's notification: 0 is a click, 5 a double click.
    for (WORD notification : {0, 5}) {
        // The statement runs in a child process, which the dialog procedure is expected to end.
        // The helper thread is detached since nobody is left to join it.
        EXPECT_EXIT(
            {
                std::thread player([notification] {
                    HWND dialog = WaitForProgressWindow();
                    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_POSTPONE, notification), 0);
                });
                player.detach();
                ShowProgressDialog();
            },
            ::testing::ExitedWithCode(234), "");
    }
}

// The width `text` takes in `control`, in its font, drawn on one line.
int ShownWidth(HWND control, const std::string& text) {
    HDC dc = GetDC(control);
    // A fresh device context has the system font selected, so the control's own font must go in
    // before measuring, and the old one back before release.
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT extent = {};
    DrawTextA(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent.right - extent.left;
}

TEST_F(ProgressDialogsTest, LongFileNameIsShortenedInTheMiddleToTheControlsWidth) {
    static char fileName[] = "Eldmark-Northern-Realms-Expansion-Release-Candidate-0042-to-0043.rtp";
    PatchState.bytesReceived = 1001;
    PatchState.patchFileSize = 2500000;
    PatchState.patchFileName = fileName;
    std::string shown;
    int shownWidth = 0, room = 0;
    std::thread downloader([&] {
        HWND dialog = WaitForProgressWindow();
        HWND status = GetDlgItem(dialog, IDC_PROGRESS_STATUS);
        shown = TextOf(dialog, IDC_PROGRESS_STATUS);
        shownWidth = ShownWidth(status, shown);
        RECT client;
        GetClientRect(status, &client);
        room = client.right - client.left;
        PatchState.downloadDone = 1;
        Repaint();
    });
    EXPECT_EQ(ShowProgressDialog(), 0);
    downloader.join();
    EXPECT_LE(shownWidth, room) << shown;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(shown.rfind("Eldmark-", 0), 0u) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    const std::string end = "-0043.rtp: 1.0 k of 2.5 M";
    // The min keeps the start position from wrapping below zero when the shown text is shorter
    // than the expected end; substr would throw then.
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), end.size())), end);
    // Shortened no more than needed: what is left of the room is less than a few characters.
    EXPECT_GT(shownWidth, room * 3 / 4) << shown;
}

// FindWindowExA compares a window's whole text, so these must match the dialogs' static texts in
// full.
constexpr const char* kSearchText = "Now looking for a patch server. Please wait....";
constexpr const char* kPatchingText = "Currently patching. This will take only a short moment. Please Wait...";

// The visible wait dialog that shows `text`.
HWND FindWaitDialog(const char* text) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND dialog = FindWindowExA(nullptr, nullptr, "#32770", "Eldmark Auto Patch"); dialog;
             dialog = FindWindowExA(nullptr, dialog, "#32770", "Eldmark Auto Patch")) {
            // Both wait dialogs share one caption; only the text of the static child tells them
            // apart.
            if (IsWindowVisible(dialog) && FindWindowExA(dialog, nullptr, "Static", text)) {
                found = dialog;
                return true;
            }
        }
        return false;
    });
    return found;
}

using WaitDialogTest = ProgressDialogsTest;

TEST_F(WaitDialogTest, DriversEndClosesTheDialogBeforeOrAfterItOpened) {
    // Ended at once: the thread may not even have constructed its dialog yet.
    platform::Thread* early = platform::StartThread(PatchingDialogThread, nullptr);
    PatchingDialog.End(0);
    EXPECT_TRUE(platform::WaitThread(early, 20000));
    platform::ReleaseThread(early);

    platform::Thread* search = platform::StartThread(SearchDialogThread, nullptr);
    // Waiting for the window first makes this End meet an open dialog, unlike the one above.
    ASSERT_NE(FindWaitDialog(kSearchText), nullptr);
    SearchDialog.End(0);
    EXPECT_TRUE(platform::WaitThread(search, 20000));
    platform::ReleaseThread(search);
    SearchDialog.End(0);  // the driver ends it again later: nothing left to close
}

TEST_F(WaitDialogTest, CloseBoxRemovesOnlyTheDialogAndTheNextOneStaysUntilEnded) {
    platform::Thread* first = platform::StartThread(PatchingDialogThread, nullptr);
    HWND dialog = FindWaitDialog(kPatchingText);
    ASSERT_NE(dialog, nullptr);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(platform::WaitThread(first, 20000));
    platform::ReleaseThread(first);
    PatchingDialog.End(0);  // the driver's End for that dialog finds nothing to close

    platform::Thread* next = platform::StartThread(PatchingDialogThread, nullptr);
    ASSERT_NE(FindWaitDialog(kPatchingText), nullptr);
    // A time-out is the wanted result: the End(0) above came after its dialog had closed and must
    // not carry over to this one.
    EXPECT_FALSE(platform::WaitThread(next, 300));
    PatchingDialog.End(0);
    EXPECT_TRUE(platform::WaitThread(next, 20000));
    platform::ReleaseThread(next);
}

TEST_F(WaitDialogTest, CancelInEitherDialogEndsTheProcessWith234) {
    for (const char* cancelled : {kSearchText, kPatchingText}) {
        // Both dialogs are open when one is cancelled, and the exit code must be the same for
        // either. The sleep at the end keeps the child process alive while the posted command is
        // handled; if it runs out, the statement returns and the test fails.
        EXPECT_EXIT(
            {
                platform::StartThread(SearchDialogThread, nullptr);
                FindWaitDialog(kSearchText);
                platform::StartThread(PatchingDialogThread, nullptr);
                FindWaitDialog(kPatchingText);
                PostMessageA(FindWaitDialog(cancelled), WM_COMMAND, IDCANCEL, 0);
                platform::SleepMs(20000);
            },
            ::testing::ExitedWithCode(234), "")
            << cancelled;
    }
}

}  // namespace
