// The server selection dialog (template 127), shown modally on the main thread: the servers of
// ServerList.Txt in a random order, the chosen server's description and web link, and the proxy
// setting. Connect stores the choice in PatchState.selectedServer; Cancel ends the process.
#pragma once

#include <windows.h>

#include <string>

// Returns 0 for every message.
INT_PTR CALLBACK ServerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What the dialog keeps between two showings. The description itself lives in the preloaded
// buffer of message 82 (preloadedTexts.description), which the launch sequence fills.
struct ServerDialogState {
    // The description the dialog last repainted for; starts empty.
    std::string shownDescription;
    // What the link button opens: message 80 at each opening, then the chosen server's line 6.
    // Held whole rather than in a fixed buffer, so a long web address is never opened cut.
    std::string linkTarget;
};

extern ServerDialogState serverDialogState;
