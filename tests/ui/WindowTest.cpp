/*
 * Checks the numbering of generated window class names and the two outcomes of Window::Create,
 * which returns the handle on success and the last error code on failure, both as an integer.
 */
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the form of the name as well as reading its number, so "Window Class 12" gives 12.
unsigned ClassNumber(const char* name) {
    const std::string prefix = "Window Class ";
    const std::string text = name;
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_GT(text.size(), prefix.size()) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789", prefix.size()), std::string::npos) << text;
    return static_cast<unsigned>(std::stoul(text.substr(prefix.size())));
}

// Compares differences only, as earlier tests in the process may already have used up numbers.
TEST(WindowTest, ClassNamesCountUpAndNeverRepeat) {
    WindowClass first;
    WindowClass second;
    WindowClass third;
    EXPECT_EQ(ClassNumber(second.GetName()), ClassNumber(first.GetName()) + 1);
    EXPECT_EQ(ClassNumber(third.GetName()), ClassNumber(first.GetName()) + 2);
}

TEST(WindowTest, DefaultParamsMakeAnInvisibleWindowOfAFreshClass) {
    Window window;
    WindowParams params;
    const uintptr_t created = window.Create(&params, nullptr);
    HWND handle = window.GetHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(created, reinterpret_cast<uintptr_t>(handle));

    char text[64] = {};
    GetClassNameA(handle, text, sizeof text);
    EXPECT_STREQ(text, window.ClassName());
    // Called for its checks on the form of the name; the number is not needed.
    ClassNumber(text);
    GetWindowTextA(handle, text, sizeof text);
    EXPECT_STREQ(text, "Undefined");
    EXPECT_FALSE(IsWindowVisible(handle));
    EXPECT_EQ(GetClassLongPtrA(handle, GCLP_WNDPROC), reinterpret_cast<LONG_PTR>(DefaultWindowProc));
    DestroyWindow(handle);
}

TEST(WindowTest, FailedCreationReturnsTheLastErrorCode) {
    Window window;
    WindowParams params;
    params.className = "No Such Class Here";
    WindowClass windowClass;
    // With a registered class at hand, creation can fail only if the unknown name in the
    // parameters takes precedence.
    windowClass.Register(nullptr);
    const uintptr_t created = window.Create(&params, &windowClass);
    // Read at once, before another call can change the thread's error code.
    const DWORD lastError = GetLastError();
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_NE(lastError, 0u);
    EXPECT_EQ(created, static_cast<uintptr_t>(lastError));
}

}  // namespace
