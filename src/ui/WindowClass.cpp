/*
 * Names each class object at construction and registers a class with the system, either from the
 * caller's record or from a default one under that name. Windows of the default record are served
 * by DefaultWindowProc, where closing ends the whole process and not just the window; a failed
 * registration ends it too.
 */
#include "ui/WindowClass.h"

#include <atomic>

#include "state/ProcessExit.h"

namespace {
// Dialog threads build their owner windows at the same time, so the counter must not hand the
// same number to two of them.
std::atomic<unsigned> classCounter{0};
}  // namespace

// The number is taken before the increment, so the first class is "Window Class 0".
WindowClass::WindowClass() : name_("Window Class " + std::to_string(classCounter++)) {}

void WindowClass::Register(const WNDCLASSEXA* classInfo) {
    if (classInfo) {
        classInfo_ = *classInfo;
    } else {
        classInfo_ = WNDCLASSEXA{};
        classInfo_.cbSize = sizeof(WNDCLASSEXA);
        classInfo_.style = CS_VREDRAW;
        classInfo_.lpfnWndProc = DefaultWindowProc;
        classInfo_.cbClsExtra = 0;
        classInfo_.cbWndExtra = 0;
        classInfo_.hInstance = nullptr;
        classInfo_.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        classInfo_.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        classInfo_.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        classInfo_.lpszMenuName = nullptr;
        classInfo_.lpszClassName = name_.c_str();
        classInfo_.hIconSm = nullptr;
    }
    if (RegisterClassExA(&classInfo_) == 0) {
        EndProcess(ExitCode::Normal, MessageTableAtEnd::LeftOpen);
    }
}

const char* WindowClass::GetName() const { return name_.c_str(); }

LRESULT CALLBACK DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
    }
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        // Posted, not handled here, so Escape comes back as a WM_CLOSE and takes the same way out
        // as the close button.
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
