// The process-wide application object and the hidden main window of class "DarovIVClass".
// The window's existence is what a second start of the patcher looks for, and it owns every
// message box and modal dialog shown on the main thread.
#pragma once

#include <windows.h>

#include <string>

class Application {
public:
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void SetInstance(HINSTANCE instance);
    HINSTANCE GetInstance() const;
    void SetTitle(const char* text);
    const char* GetTitle() const;
    void SetMainWindow(HWND handle);
    HWND GetMainWindow() const;

private:
    HINSTANCE instance_ = nullptr;
    std::string title_;
    HWND mainWindow_ = nullptr;
};

// Created by WinMain before any window exists and never destroyed.
extern Application* application;

// Both return true in every case: a missing main window only leaves boxes and dialogs unowned.
bool RegisterMainWindowClass();
bool CreateMainWindow();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
