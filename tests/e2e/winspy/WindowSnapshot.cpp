/*
 * Reads a top-level window and its direct children from another process into plain data, then
 * searches that data and writes it as JSON. TakeSnapshot fills the window's own fields and calls
 * ReadControl for each child, which picks further messages by window class. Whatever needs an
 * answer from the other process's thread goes through SendBounded, so a hung thread costs a
 * bounded wait and leaves a default or partial value. The searches work on the stored copy and
 * send nothing.
 */
#include "WindowSnapshot.h"

#include "Json.h"
#include "WideText.h"

namespace {

// Texts of controls live in the window manager, so they are read without a message to the patcher;
// only edit fields (and the edit of a combo box) keep their text to themselves.
std::string ManagerText(HWND window) {
    // Longer texts are cut to 4095 characters and the terminating null.
    wchar_t buffer[4096];
    int length = InternalGetWindowText(window, buffer, int(sizeof buffer / sizeof buffer[0]));
    return ToUtf8(std::wstring(buffer, size_t(length > 0 ? length : 0)));
}

// Asks the control itself for its text. The fallback is returned when either message gets no
// answer in time, so the caller keeps what the window manager knew.
std::string MessageText(HWND window, const std::string& fallback) {
    LRESULT length = 0;
    if (!SendBounded(window, WM_GETTEXTLENGTH, 0, 0, &length) || length < 0) return fallback;
    // One more than the length, because WM_GETTEXT counts the terminating null in the buffer size;
    // the resize below drops it again.
    std::wstring buffer(size_t(length) + 1, L'\0');
    LRESULT copied = 0;
    if (!SendBounded(window, WM_GETTEXT, WPARAM(buffer.size()), LPARAM(&buffer[0]), &copied)) return fallback;
    buffer.resize(size_t(copied > 0 ? copied : 0));
    return ToUtf8(buffer);
}

std::string ClassOf(HWND window) {
    wchar_t buffer[256];
    int length = GetClassNameW(window, buffer, 256);
    return ToUtf8(std::wstring(buffer, size_t(length > 0 ? length : 0)));
}

bool IsCheckStyle(unsigned long style) {
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// Combo boxes and list boxes differ just in their message numbers, so the caller passes these in.
// An unanswered count leaves hasItems false and the list out of the JSON, while an empty list is
// reported as an empty array. A failure at a later entry keeps the entries read so far.
void ReadItems(ControlSnapshot& control, UINT countMessage, UINT lengthMessage, UINT textMessage) {
    LRESULT count = 0;
    if (!SendBounded(control.handle, countMessage, 0, 0, &count) || count < 0) return;
    control.hasItems = true;
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = 0;
        if (!SendBounded(control.handle, lengthMessage, WPARAM(i), 0, &length) || length < 0) break;
        std::wstring buffer(size_t(length) + 1, L'\0');
        LRESULT copied = 0;
        if (!SendBounded(control.handle, textMessage, WPARAM(i), LPARAM(&buffer[0]), &copied)) break;
        buffer.resize(size_t(copied > 0 ? copied : 0));
        control.items.push_back(ToUtf8(buffer));
    }
}

ControlSnapshot ReadControl(HWND handle) {
    ControlSnapshot control;
    control.handle = handle;
    control.className = ClassOf(handle);
    // Going through short restores the sign of 16-bit ids: 65535 becomes -1, the usual id of
    // static texts.
    control.id = int(short(GetDlgCtrlID(handle)));
    control.style = unsigned(GetWindowLongW(handle, GWL_STYLE));
    control.enabled = IsWindowEnabled(handle) != FALSE;
    control.visible = IsWindowVisible(handle) != FALSE;
    control.text = ManagerText(handle);
    const std::string& kind = control.className;
    if (lstrcmpiA(kind.c_str(), "Edit") == 0) {
        control.text = MessageText(handle, control.text);
    } else if (lstrcmpiA(kind.c_str(), "ComboBox") == 0) {
        control.text = MessageText(handle, control.text);
        ReadItems(control, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
    } else if (lstrcmpiA(kind.c_str(), "ListBox") == 0) {
        ReadItems(control, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
    } else if (lstrcmpiA(kind.c_str(), "Button") == 0 && IsCheckStyle(control.style)) {
        LRESULT state = 0;
        // Stays at -1 when the button does not answer, just as for controls without a check mark.
        if (SendBounded(handle, BM_GETCHECK, 0, 0, &state)) control.checked = int(state);
    }
    return control;
}

// Turns "&Save && Quit" into "Save & Quit": the first '&' is skipped and S copied, then the pair
// yields its second '&'. A single '&' at the very end is kept.
std::string WithoutAccelerators(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&&" stands for one '&'
        out += caption[i];
    }
    return out;
}

}  // namespace

// Returns false on a timeout or a hung receiver and then leaves *result untouched, so callers set
// their own default beforehand. The bound of 500 ms holds per message, so a window with many
// controls can take several times that.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 500, &value)) return false;
    if (result) *result = LRESULT(value);
    return true;
}

// The fields are read one after another while the program keeps running, so a window that is just
// changing can give a mixed picture.
WindowSnapshot TakeSnapshot(HWND window) {
    WindowSnapshot snapshot;
    snapshot.handle = window;
    GetWindowThreadProcessId(window, &snapshot.processId);
    snapshot.owner = GetWindow(window, GW_OWNER);
    snapshot.className = ClassOf(window);
    snapshot.title = ManagerText(window);
    snapshot.style = unsigned(GetWindowLongW(window, GWL_STYLE));
    snapshot.enabled = IsWindowEnabled(window) != FALSE;
    snapshot.visible = IsWindowVisible(window) != FALSE;
    // Direct children in z-order, which for a dialog is the order of its template.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        snapshot.controls.push_back(ReadControl(child));
    return snapshot;
}

std::string ControlSnapshot::Json() const {
    JsonObjectWriter out;
    out.String("class", className)
        .Number("id", id)
        .String("text", text)
        .Number("style", (long long)style)
        .Bool("enabled", enabled)
        .Bool("visible", visible);
    if (checked >= 0) out.Number("checked", checked);
    if (hasItems) {
        std::vector<std::string> quoted;
        for (const auto& item : items) quoted.push_back(JsonQuote(item));
        out.Raw("items", JsonArray(quoted));
    }
    return out.Text();
}

std::string WindowSnapshot::Json() const {
    std::vector<std::string> children;
    for (const auto& control : controls) children.push_back(control.Json());
    return JsonObjectWriter()
        .Number("hwnd", (long long)(UINT_PTR)handle)
        .Number("pid", (long long)processId)
        .Number("owner", (long long)(UINT_PTR)owner)
        .String("class", className)
        .String("title", title)
        .Number("style", (long long)style)
        .Bool("enabled", enabled)
        .Bool("visible", visible)
        .Raw("controls", JsonArray(children))
        .Text();
}

// The first control in z-order wins when ids repeat, as -1 often does. The pointer leads into
// controls and is valid as long as this snapshot lives and its list is unchanged.
const ControlSnapshot* WindowSnapshot::ControlById(int id) const {
    for (const auto& control : controls)
        if (control.id == id) return &control;
    return nullptr;
}

// The class name is compared without regard to case, the caption exactly. Push buttons, check
// boxes, radio buttons and group boxes share the class "Button", so a caption can find any of
// them.
const ControlSnapshot* WindowSnapshot::ButtonByCaption(const std::string& caption) const {
    for (const auto& control : controls)
        if (lstrcmpiA(control.className.c_str(), "Button") == 0 && WithoutAccelerators(control.text) == caption)
            return &control;
    return nullptr;
}

// Looks for a case-sensitive part in the title, the control texts and the list entries, hidden
// controls included. Control texts still hold their '&' marks here, unlike in ButtonByCaption.
bool WindowSnapshot::ShowsText(const std::string& part) const {
    if (title.find(part) != std::string::npos) return true;
    for (const auto& control : controls) {
        if (control.text.find(part) != std::string::npos) return true;
        for (const auto& item : control.items)
            if (item.find(part) != std::string::npos) return true;
    }
    return false;
}
