#include "WindowActions.h"

#include "WideText.h"

namespace {

const ControlSnapshot* FindControl(const JsonValue& which, const WindowSnapshot& window) {
    if (which.IsNumber()) return window.ControlById(int(which.AsNumber()));
    if (which.IsString()) return window.ButtonByCaption(which.AsString());
    return nullptr;
}

// A player can only use what is shown and enabled, in a window that is not blocked by another one.
std::string Usable(const ControlSnapshot* control, const WindowSnapshot& window) {
    if (!control) return "no such control";
    if (!window.enabled) return "window disabled";
    if (!control->visible) return "control hidden";
    if (!control->enabled) return "control disabled";
    return "";
}

std::string Press(const JsonValue& which, const WindowSnapshot& window) {
    const ControlSnapshot* button = FindControl(which, window);
    std::string problem = Usable(button, window);
    if (!problem.empty()) return problem;
    // Not waited for: the click may end the dialog, the process, or open a modal box of its own.
    // Sent messages reach the patcher's thread in the order they were sent, so later actions follow it.
    if (!SendNotifyMessageW(button->handle, BM_CLICK, 0, 0)) return "click not delivered";
    return "";
}

UINT VirtualKey(const std::string& name) {
    if (name == "escape") return VK_ESCAPE;
    if (name == "enter") return VK_RETURN;
    if (name == "tab") return VK_TAB;
    if (name == "space") return VK_SPACE;
    if (name == "up") return VK_UP;
    if (name == "down") return VK_DOWN;
    if (name == "left") return VK_LEFT;
    if (name == "right") return VK_RIGHT;
    return 0;
}

// Keys are posted to the control that has the focus, as the keyboard does, so that the dialog's
// own message loop (IsDialogMessage) turns Escape and Enter into commands exactly as for a player.
std::string Key(const std::string& name, const WindowSnapshot& window) {
    UINT key = VirtualKey(name);
    if (!key) return "unknown key " + name;
    if (!window.enabled) return "window disabled";
    DWORD thread = GetWindowThreadProcessId(window.handle, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = window.handle;
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
        (info.hwndFocus == window.handle || IsChild(window.handle, info.hwndFocus)))
        target = info.hwndFocus;
    LPARAM scan = LPARAM(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    if (!PostMessageW(target, WM_KEYDOWN, key, scan | 1)) return "key not delivered";
    PostMessageW(target, WM_KEYUP, key, scan | 1 | (LPARAM(3) << 30));
    return "";
}

std::string Select(const JsonValue& action, const WindowSnapshot& window) {
    const ControlSnapshot* box = FindControl(action["control"], window);
    std::string problem = Usable(box, window);
    if (!problem.empty()) return problem;
    std::wstring entry = FromUtf8(action["select"].AsString());
    LRESULT index = CB_ERR;
    if (!SendBounded(box->handle, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(entry.c_str()), &index) || index == CB_ERR)
        return "no entry " + action["select"].AsString();
    SendBounded(box->handle, CB_SETCURSEL, WPARAM(index), 0);
    // A choice in the drop-down list tells the dialog with CBN_SELCHANGE; setting the selection
    // from outside does not, so the notification is sent as the box itself would send it.
    SendNotifyMessageW(window.handle, WM_COMMAND, MAKEWPARAM(box->id, CBN_SELCHANGE), LPARAM(box->handle));
    return "";
}

std::string Type(const JsonValue& action, const WindowSnapshot& window) {
    const ControlSnapshot* control = FindControl(action["control"], window);
    std::string problem = Usable(control, window);
    if (!problem.empty()) return problem;
    HWND edit = control->handle;
    if (lstrcmpiA(control->className.c_str(), "ComboBox") == 0) {
        // (GetComboBoxInfo does not reach into another process.)
        edit = FindWindowExW(control->handle, nullptr, L"Edit", nullptr);
        if (!edit) return "combo box has no edit field";
    }
    // One character at a time, as typed, so that the dialog sees every change notification.
    if (!action["append"].AsBool()) SendBounded(edit, EM_SETSEL, 0, LPARAM(-1));
    for (wchar_t c : FromUtf8(action["type"].AsString()))
        if (!SendBounded(edit, WM_CHAR, WPARAM(c), 1)) return "typing not delivered";
    return "";
}

std::string Command(const JsonValue& action, const WindowSnapshot& window) {
    WPARAM value = WPARAM((unsigned long)(long long)action["command"].AsNumber());
    const ControlSnapshot* control = window.ControlById(int(short(LOWORD(value))));
    LPARAM from = control ? LPARAM(control->handle) : 0;
    if (!SendNotifyMessageW(window.handle, WM_COMMAND, value, from)) return "command not delivered";
    return "";
}

std::string Close(const WindowSnapshot& window) {
    if (!(window.style & WS_SYSMENU)) return "window has no close box";
    if (!window.enabled) return "window disabled";
    if (!PostMessageW(window.handle, WM_SYSCOMMAND, SC_CLOSE, 0)) return "close not delivered";
    return "";
}

}  // namespace

std::string PerformAction(const JsonValue& action, const WindowSnapshot& window) {
    if (action.Has("press")) return Press(action["press"], window);
    if (action.Has("key")) return Key(action["key"].AsString(), window);
    if (action.Has("select")) return Select(action, window);
    if (action.Has("type")) return Type(action, window);
    if (action.Has("command")) return Command(action, window);
    if (action.Has("close")) return Close(window);
    return "unknown action";
}
