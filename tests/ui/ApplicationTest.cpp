/*
 * Checks the title that an Application holds, then creates the real main window and reads it back
 * through the Windows API. The second test fills the global application first, because the
 * registration and creation calls take no arguments, and then compares class, title, styles and
 * position.
 */
#include "ui/Application.h"

#include <gtest/gtest.h>

namespace {

TEST(ApplicationTest, TitleStartsAsApplicationAndIsReplacedByACopy) {
    Application app;
    EXPECT_STREQ(app.GetTitle(), "Application");
    char title[] = "Eldmark Auto Update";
    app.SetTitle(title);
    // Changing the caller's buffer tells a copy from a kept pointer, which would now read "Xldmark
    // Auto Update".
    title[0] = 'X';
    EXPECT_STREQ(app.GetTitle(), "Eldmark Auto Update");
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

TEST(ApplicationTest, HiddenMainWindowMarksTheRunningPatcher) {
    application = new Application;
    application->SetInstance(GetModuleHandleA(nullptr));
    application->SetTitle("Eldmark Auto Update");
    EXPECT_TRUE(RegisterMainWindowClass());
    EXPECT_TRUE(CreateMainWindow());

    HWND window = application->GetMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA("DarovIVClass", nullptr), window);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, "Eldmark Auto Update");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT);

    RECT rect;
    GetWindowRect(window, &rect);
    // Only the corner is placed, where a centred 640 by 480 window would start (640, 300 on a 1920
    // by 1080 screen); the window itself has no area.
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 640) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 480) / 2);
    EXPECT_EQ(rect.right, rect.left);
    EXPECT_EQ(rect.bottom, rect.top);

    WNDCLASSA info{};
    ASSERT_TRUE(GetClassInfoA(application->GetInstance(), "DarovIVClass", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_VREDRAW));
    EXPECT_EQ(info.lpfnWndProc, MainWindowProc);
    EXPECT_EQ(info.hIcon, nullptr);  // the resources hold no icon 106
    EXPECT_EQ(info.hbrBackground, GetStockObject(BLACK_BRUSH));
}

}  // namespace
