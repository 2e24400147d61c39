#include "ui/Application.h"

#include "ui/Resources.h"

Application* application = nullptr;

Application::Application() : title_("Application") {}

void Application::SetInstance(HINSTANCE instance) { instance_ = instance; }

HINSTANCE Application::GetInstance() const { return instance_; }

void Application::SetTitle(const char* text) { title_ = text ? text : ""; }

const char* Application::GetTitle() const { return title_.c_str(); }

void Application::SetMainWindow(HWND handle) { mainWindow_ = handle; }

HWND Application::GetMainWindow() const { return mainWindow_; }

bool RegisterMainWindowClass() {
    HINSTANCE instance = application->GetInstance();
    WNDCLASSA classInfo{};
    classInfo.style = CS_VREDRAW;
    classInfo.lpfnWndProc = MainWindowProc;
    classInfo.cbClsExtra = 0;
    classInfo.cbWndExtra = 0;
    classInfo.hInstance = instance;
    // The resources hold no icon 106, so the class ends up without one; the call stays so that an
    // icon added to the resources later is picked up.
    classInfo.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
    classInfo.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    classInfo.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    classInfo.lpszMenuName = nullptr;
    classInfo.lpszClassName = MAIN_WINDOW_CLASS;
    RegisterClassA(&classInfo);
    return true;
}

bool CreateMainWindow() {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Zero-sized and never destroyed: the window only marks the running patcher and owns the
    // main thread's boxes; it has no message loop and sees messages only inside modal loops.
    HWND window = CreateWindowExA(WS_EX_TRANSPARENT, MAIN_WINDOW_CLASS, application->GetTitle(), WS_POPUP | WS_VISIBLE,
                                  (screenWidth - 640) / 2, (screenHeight - 480) / 2, 0, 0, nullptr, nullptr,
                                  application->GetInstance(), nullptr);
    application->SetMainWindow(window);
    return true;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
