// The demo's Language.Txt texts fit the controls that show them, measured in each dialog's font:
// message 81 in the server dialog's note, message 183 both as the postpone button's caption and as
// the progress dialog's status line when the disk is short.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "texts/MessageTable.h"
#include "ui/Resources.h"

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The size `text` takes in `control`'s font within its width, wrapped as a static text wraps
// (or on one line).
SIZE Measure(HWND control, const std::string& text, UINT flags) {
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT extent = {0, 0, client.right, 0};
    DrawTextA(dc, text.c_str(), -1, &extent, DT_CALCRECT | DT_EXPANDTABS | flags);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return {extent.right, extent.bottom};
}

SIZE ClientSize(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    return {client.right, client.bottom};
}

class DemoTextsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(messageTable.open(ELK_DEMO_LANGUAGE)) << ELK_DEMO_LANGUAGE; }
    void TearDown() override { messageTable.close(); }

    static HWND Open(int templateId) {
        return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), nullptr, Quiet, 0);
    }
};

TEST_F(DemoTextsTest, ServerNoteFitsItsBox) {
    const std::string note = messageTable.Copy(81);
    HWND dialog = Open(IDD_SERVER);
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, IDC_INTRO);
    const SIZE needed = Measure(box, note, DT_WORDBREAK);
    const SIZE room = ClientSize(box);
    DestroyWindow(dialog);
    EXPECT_LE(needed.cx, room.cx) << note;
    EXPECT_LE(needed.cy, room.cy) << note;
    // The proxy box is above the note, and the player cannot tick it.
    EXPECT_EQ(note.find("below"), std::string::npos) << note;
}

TEST_F(DemoTextsTest, PostponeTextFitsTheButtonAndTheStatusLine) {
    const std::string postpone = messageTable.Copy(183);
    HWND dialog = Open(IDD_PROGRESS);
    ASSERT_NE(dialog, nullptr);
    HWND button = GetDlgItem(dialog, IDC_POSTPONE);
    HWND status = GetDlgItem(dialog, IDC_PROGRESS_STATUS);
    const SIZE onButton = Measure(button, postpone, DT_SINGLELINE);
    const SIZE buttonRoom = ClientSize(button);
    const SIZE onStatus = Measure(status, postpone, DT_WORDBREAK);
    const SIZE statusRoom = ClientSize(status);
    DestroyWindow(dialog);
    // A push button keeps a few pixels of its face free around the caption.
    EXPECT_LE(onButton.cx, buttonRoom.cx - 8) << postpone;
    EXPECT_LE(onStatus.cy, statusRoom.cy) << postpone;
    EXPECT_NE(postpone.find("Postpone"), std::string::npos) << postpone;
    EXPECT_NE(postpone.find("isk"), std::string::npos) << postpone;
}

}  // namespace
