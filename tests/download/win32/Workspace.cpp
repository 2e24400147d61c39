/*
 * Sets up the surroundings of a Win32 download test and handles the windows that go with it. A
 * Workspace enters a temporary folder, writes and opens the message table there, and lets static
 * readers reach its traces through one file-level pointer, so a single instance lives at a time.
 * ErrorBoxWatcher and ProgressStandIn each run a thread of their own, which the destructor waits
 * for. The paint figures are file-level atomics, written by the window's thread and read by the
 * test's.
 */
#include "Workspace.h"

#include "support/OwnWindow.h"
#include "support/WaitUntil.h"

#include "texts/MessageTable.h"
#include "state/PatchState.h"
#include "platform/win32/Handles.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// The traces are the process's; the static readers reach the workspace that catches them.
Workspace* current = nullptr;

}  // namespace

Workspace::Workspace() {
    current = this;
    // The folder is entered first because WriteFile resolves the name against the working folder.
    folder_.Enter();
    std::string language = "* messages for the download tests\r\n";
    for (int n = 1; n <= 200; ++n) language += "Message " + std::to_string(n) + "\r\n";
    WriteFile("Language.Txt", {language.begin(), language.end()});
    messageTable.open();
    // Drops whatever the set-up itself traced, so a test can expect no traces at all.
    traces_.Clear();
}

// The open message file would keep the folder from going.
Workspace::~Workspace() {
    messageTable.close();
    current = nullptr;
}

// These readers follow current without a check, so they may be called only while a Workspace
// lives.
std::vector<std::string> Workspace::Traces() { return current->traces_.Traces(); }

bool Workspace::Traced(const std::string& text) { return current->traces_.Traced(text); }

void Workspace::ClearTraces() { current->traces_.Clear(); }

void Workspace::WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A missing file returns false and leaves bytes as they were; an empty one returns true and
// empties them.
bool Workspace::ReadFile(const std::string& name, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return false;
    bytes.clear();
    unsigned char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

bool Workspace::Exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Subfolders are listed too, and the order is whatever the file system gives.
std::vector<std::string> Workspace::Files() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    platform::FindHandle search(FindFirstFileA("*", &found));
    if (!search) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != ".." && name != "Language.Txt") names.push_back(name);
    } while (FindNextFileA(search.Get(), &found));
    return names;
}

ErrorBoxWatcher::ErrorBoxWatcher(bool report)
    : report_(report), thread_(CreateThread(nullptr, 0, Watch, this, 0, nullptr)) {}

// The thread's handle stays signalled once it has ended, so this returns at once after an earlier
// Wait; otherwise it can take up to the watcher's minute.
ErrorBoxWatcher::~ErrorBoxWatcher() {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

std::string ErrorBoxWatcher::Wait() {
    WaitForSingleObject(thread_, INFINITE);
    return text_;
}

DWORD WINAPI ErrorBoxWatcher::Watch(void* self) {
    auto* watcher = static_cast<ErrorBoxWatcher*>(self);
    HWND box = nullptr;
    if (!testsupport::WaitUntil(
            [&] { return (box = testsupport::FindOwnWindow("#32770", "Error Message")) != nullptr; },
            std::chrono::minutes(1)))
        return 0;
    char text[512] = {};
    // The text of a message box is its static control 0xFFFF.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    // Text and report come before the OK, since the program may exit as soon as the box is gone.
    watcher->text_ = text;
    if (watcher->report_) std::fprintf(stderr, "error box: %s\n", text);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return 0;
}

namespace {

std::atomic<int> paints{0};
std::atomic<bool> paintedAfterDone{false};

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcA(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    // The class has no background brush, so a paint that the system asks for (showing, exposing)
    // still wants its background erased; the download thread's repaints ask for no erasing. Wine
    // may follow a paint with one of nothing, which is no repaint.
    if (!paint.fErase && !IsRectEmpty(&paint.rcPaint)) ++paints;
    if (PatchState.downloadDone) paintedAfterDone = true;
    EndPaint(window, &paint);
    return 0;
}

}  // namespace

ProgressStandIn::ProgressStandIn() {
    paints = 0;
    paintedAfterDone = false;
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Pump, this, 0, nullptr);
    // Returns only when Pump has stored window_ and made the status control, so the other methods
    // can use both.
    WaitForSingleObject(ready_, INFINITE);
}

ProgressStandIn::~ProgressStandIn() {
    PostMessageA(window_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(ready_);
}

DWORD WINAPI ProgressStandIn::Pump(void* self) {
    auto* standIn = static_cast<ProgressStandIn*>(self);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = StandInProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ElkProgressStandIn";
    RegisterClassA(&windowClass);
    standIn->window_ =
        CreateWindowA("ElkProgressStandIn", "progress", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 300,
                      100, nullptr, nullptr, windowClass.hInstance, nullptr);
    CreateWindowA("STATIC", "Connecting to Server....", WS_CHILD | WS_VISIBLE, 5, 5, 280, 20, standIn->window_,
                  reinterpret_cast<HMENU>(1008), windowClass.hInstance, nullptr);
    SetEvent(standIn->ready_);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // The close message is taken here, undispatched, so the window is destroyed after the loop
        // by the thread that made it, as Win32 requires.
        if (message.message == WM_CLOSE) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyWindow(standIn->window_);
    return 0;
}

int ProgressStandIn::Paints() const { return paints; }
bool ProgressStandIn::PaintedAfterDone() const { return paintedAfterDone; }

std::string ProgressStandIn::Status() const {
    char text[256] = {};
    // The control belongs to the other thread, so this waits until Pump handles the request for
    // its text.
    GetDlgItemTextA(window_, 1008, text, sizeof text);
    return text;
}
