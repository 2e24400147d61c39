// The arguments of one window creation, in the order CreateWindowExA takes them.
#pragma once

#include <windows.h>

struct WindowParams {
    // Null stands for the class of the Window being created.
    const char* className = nullptr;
    const char* title = "Undefined";
    DWORD style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    HWND parent = nullptr;
    HMENU menu = nullptr;
    // Null stands for the program's own module.
    HINSTANCE instance = nullptr;
    void* createParam = nullptr;
};
