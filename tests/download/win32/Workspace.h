// What a Win32 download test stands in: a fresh working folder holding a Language.Txt whose
// message n reads "Message n", the debug traces caught, and a watcher for the error box.
#pragma once

#include <windows.h>

#include "support/TempFolder.h"
#include "support/TraceCapture.h"

#include <string>
#include <vector>

class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    static std::vector<std::string> Traces();
    static bool Traced(const std::string& text);
    static void ClearTraces();

    static void WriteFile(const std::string& name, const std::vector<unsigned char>& bytes);
    static bool ReadFile(const std::string& name, std::vector<unsigned char>& bytes);
    static bool Exists(const std::string& name);
    // Names in the folder other than Language.Txt.
    static std::vector<std::string> Files();

private:
    testsupport::TempFolder folder_;
    testsupport::TraceCapture traces_;
};

// Closes the first message box captioned "Error Message" with OK, on a thread of its own, and
// remembers its text (also written to stderr as "error box: <text>" when `report` is set, for a
// death test to match). Waits up to a minute.
class ErrorBoxWatcher {
public:
    explicit ErrorBoxWatcher(bool report = false);
    ~ErrorBoxWatcher();
    ErrorBoxWatcher(const ErrorBoxWatcher&) = delete;
    ErrorBoxWatcher& operator=(const ErrorBoxWatcher&) = delete;

    // The text of the box once it has been closed; empty when none came.
    std::string Wait();

private:
    static DWORD WINAPI Watch(void* self);
    bool report_;
    HANDLE thread_;
    std::string text_;
};

// A stand-in for the progress dialog on a thread of its own: a window with the status control
// 1008 that counts the paints asked for without erasing (the download thread's) and notes whether
// PatchState.downloadDone was set at a paint.
class ProgressStandIn {
public:
    ProgressStandIn();
    ~ProgressStandIn();
    ProgressStandIn(const ProgressStandIn&) = delete;
    ProgressStandIn& operator=(const ProgressStandIn&) = delete;

    HWND Window() const { return window_; }
    int Paints() const;
    bool PaintedAfterDone() const;
    std::string Status() const;

private:
    static DWORD WINAPI Pump(void* self);
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    HWND window_ = nullptr;
};
