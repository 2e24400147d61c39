// What a player could see of one top-level window at one moment: its title and every control with
// its text, state and list entries, read from outside the window's process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ControlSnapshot {
    HWND handle = nullptr;
    std::string className;
    int id = 0;
    std::string text;
    unsigned long style = 0;
    bool enabled = false;
    bool visible = false;
    int checked = -1;  // BM_GETCHECK of check boxes and radio buttons; -1 for other controls
    bool hasItems = false;
    std::vector<std::string> items;  // the entries of a combo box or list box

    std::string Json() const;
};

struct WindowSnapshot {
    HWND handle = nullptr;
    DWORD processId = 0;
    HWND owner = nullptr;
    std::string className;
    std::string title;
    unsigned long style = 0;
    bool enabled = false;
    bool visible = false;
    std::vector<ControlSnapshot> controls;

    // Every field, so that two snapshots of an unchanged window give the same text.
    std::string Json() const;
    const ControlSnapshot* ControlById(int id) const;
    // A button whose caption equals `caption` once the '&' accelerator marks are removed.
    const ControlSnapshot* ButtonByCaption(const std::string& caption) const;
    bool ShowsText(const std::string& part) const;
};

WindowSnapshot TakeSnapshot(HWND window);

// A message sent with a bound on the wait, so that a busy or dying patcher thread never stalls the spy.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);
