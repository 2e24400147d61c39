#include "ui/ServerDialog.h"

#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "state/PatchState.h"
#include "texts/PreloadedTexts.h"
#include "state/ProcessExit.h"
#include "state/ServerList.h"
#include "packet/RandomRange.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"
#include "platform/win32/Handles.h"
#include "ui/Resources.h"

ServerDialogState serverDialogState;

namespace {

constexpr int kBoxTextSize = PatchStateRecord::kSelectedServerSize;  // 99 characters

// Copies text into a buffer of `size` bytes, cut to fit.
void CopyCut(char* buffer, size_t size, const char* text) { std::snprintf(buffer, size, "%s", text); }

// Fills the server box with every server of the list once, in an order drawn from the calendar
// clock. An empty selection takes the first server drawn.
void FillServerBox(HWND window) {
    const int stop = readServerList();
    if (stop == 0) {
        return;  // no ServerList.Txt: the list stays empty, the player may still type a server
    }
    const int count = stop - 1;
    RandomRange order(0, static_cast<unsigned>(count - 1), platform::CalendarSeconds());
    std::vector<bool> drawn(static_cast<size_t>(count > 0 ? count : 0), false);
    for (int n = 0; n < count; ++n) {
        // Ends: the generator's state runs through every 32-bit value, so every index comes up.
        unsigned index = order.Draw();
        while (drawn[index]) {
            index = order.Draw();
        }
        drawn[index] = true;
        const char* name = PatchState.serverTable[index].name;
        if (PatchState.selectedServer[0] == '\0') {
            CopyCut(PatchState.selectedServer, sizeof PatchState.selectedServer, name);
            SetDlgItemTextA(window, IDC_SERVER_BOX, PatchState.selectedServer);
        }
        SendDlgItemMessageA(window, IDC_SERVER_BOX, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

// Shows the proxy setting in the disabled check box: the box is pressed and released, which checks
// it and makes it report a click, whose handling inverts PatchState.useProxy. The setting is put
// back as the driver read it, rather than inverted once more, so that it stays right even should
// the click not be reported.
void ShowProxySetting(HWND window) {
    if (!PatchState.useProxy) {
        return;
    }
    const int setting = PatchState.useProxy;
    SendDlgItemMessageA(window, IDC_PROXY, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendDlgItemMessageA(window, IDC_PROXY, WM_LBUTTONUP, 0, 0);
    PatchState.useProxy = setting;
}

HWND FindPicture(HWND window) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
            return child;
        }
    }
    return nullptr;
}

// A bitmap control takes the size of its bitmap, whatever its template says: 144 pixels wide is
// right only where a dialog unit is 2 pixels, and covers "Server:" and Connect where it is less.
// The bitmap is loaded again at the size of the template's rectangle in this dialog's units; the
// control owns neither bitmap, so the replaced one is released here and ours when the dialog goes.
void FitPicture(HWND window) {
    HWND picture = FindPicture(window);
    if (!picture) {
        return;
    }
    RECT area = {SERVER_ART_X, SERVER_ART_Y, SERVER_ART_X + SERVER_ART_WIDTH, SERVER_ART_Y + SERVER_ART_HEIGHT};
    MapDialogRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    HANDLE scaled = LoadImageA(instance, MAKEINTRESOURCEA(IDB_SERVER_ART), IMAGE_BITMAP, width, height, 0);
    if (!scaled) {
        return;
    }
    platform::GdiObject previous(
        reinterpret_cast<HGDIOBJ>(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled))));
    if (previous.Get() == scaled) {
        previous.Release();  // the control had ours already: it stays shown
    }
    SetWindowPos(picture, nullptr, area.left, area.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ReleasePicture(HWND window) {
    if (HWND picture = FindPicture(window)) {
        platform::GdiObject shown(reinterpret_cast<HGDIOBJ>(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0)));
    }
}

void OpenDialog(HWND window) {
    FitPicture(window);
    if (PatchState.lockServerChoice) {
        EnableWindow(GetDlgItem(window, IDC_SERVER_BOX), FALSE);
    }
    SetDlgItemTextA(window, IDC_LINK, preloadedTexts.linkCaption);
    SetDlgItemTextA(window, IDC_SERVER_BOX, PatchState.selectedServer);
    SetDlgItemTextA(window, IDC_SERVER_LABEL, preloadedTexts.serverLabel);
    SetDlgItemTextA(window, IDC_INTRO, preloadedTexts.serverNote);
    SetDlgItemTextA(window, IDC_DESCRIPTION, preloadedTexts.description);
    FillServerBox(window);
    serverDialogState.linkTarget = preloadedTexts.linkTarget;
    ShowProxySetting(window);
    // The box's update runs once the dialog is up.
    PostMessageA(window, WM_COMMAND, IDC_SERVER_BOX, 0);
}

void UpdateFromServerBox(HWND window, int notification) {
    if (notification == CBN_SELCHANGE) {
        // The edit field still holds the previous text now; the posted update sees the new one.
        PostMessageA(window, WM_COMMAND, IDC_SERVER_BOX, 0);
    }
    platform::TraceFormat("Msg ID %d - %d\r\n", notification, 1);

    char text[kBoxTextSize] = {};
    GetDlgItemTextA(window, IDC_SERVER_BOX, text, sizeof text);
    char* description = preloadedTexts.description;
    messageTable.preload(kNoServerDescription, description);
    if (text[0] != '\0') {
        if (const ServerRecord* server = FindServer(text)) {
            CopyCut(description, MessageTable::kPreloadSize, server->description);
            SetDlgItemTextA(window, IDC_DESCRIPTION, description);
            CopyCut(PatchState.proxyAddress, sizeof PatchState.proxyAddress, server->proxyAddress);
            serverDialogState.linkTarget = server->linkTarget;
            SetDlgItemTextA(window, IDC_LINK, server->linkCaption);
        }
    }
    if (serverDialogState.shownDescription != description) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        serverDialogState.shownDescription = description;
    }
}

void OnCommand(HWND window, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDOK:
        GetDlgItemTextA(window, IDC_SERVER_BOX, PatchState.selectedServer, kBoxTextSize);
        EndDialog(window, 0);
        break;
    case IDC_LINK:
        ShellExecuteA(window, "open", serverDialogState.linkTarget.c_str(), nullptr, nullptr, SW_SHOW);
        break;
    case IDC_PROXY:
        PatchState.useProxy = !PatchState.useProxy;
        break;
    case IDC_SERVER_BOX:
        UpdateFromServerBox(window, HIWORD(wParam));
        break;
    default:
        break;
    }
    if (wParam == IDCANCEL) {
        EndProcess(ExitCode::Stopped);
    }
}

}  // namespace

INT_PTR CALLBACK ServerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        OpenDialog(window);
        break;
    case WM_COMMAND:
        OnCommand(window, wParam);
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        break;
    }
    case WM_DESTROY:
        ReleasePicture(window);
        break;
    default:
        break;
    }
    return 0;
}
