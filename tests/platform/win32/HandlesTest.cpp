// The Win32 owners against the real system: the handle each owns is released once, and the
// values by which the system says "none" make an empty owner.
#include "platform/win32/Handles.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

TEST(KernelHandle, ReleasesItsHandleOnceAndLeavesEveryOtherOpen) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
    HANDLE later = nullptr;
    {
        platform::KernelHandle first(event);
        platform::KernelHandle owner(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(owner.Get(), event);
        EXPECT_TRUE(owner.Close());
        EXPECT_FALSE(IsOpen(event));
        // The system hands out the value just freed again, so a second release by either owner
        // would close this handle.
        later = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(later, nullptr);
    }
    EXPECT_TRUE(IsOpen(later));
    EXPECT_TRUE(SetEvent(duplicate));
    EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0);
    CloseHandle(later);
    CloseHandle(duplicate);
}

TEST(KernelHandle, FailedOpeningsMakeEmptyOwners) {
    platform::KernelHandle missingFile(
        CreateFileA("no such file.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    platform::KernelHandle missingEvent(OpenEventA(EVENT_ALL_ACCESS, FALSE, "no such event"));
    EXPECT_FALSE(missingFile);   // INVALID_HANDLE_VALUE
    EXPECT_FALSE(missingEvent);  // null
    EXPECT_EQ(missingFile.Get(), nullptr);
}

TEST(Module, ReleasesItsOwnLoadOnce) {
    // A library nothing else here loads, so its load count is ours to read.
    const char* name = "msimg32.dll";
    ASSERT_EQ(GetModuleHandleA(name), nullptr);
    HMODULE held = LoadLibraryA(name);
    ASSERT_NE(held, nullptr);
    {
        platform::Module module(LoadLibraryA(name));
        platform::Module owner(std::move(module));
        EXPECT_EQ(owner.Get(), held);
    }
    EXPECT_EQ(GetModuleHandleA(name), held);  // our own load still holds it
    FreeLibrary(held);
    EXPECT_EQ(GetModuleHandleA(name), nullptr);  // and the owner's load is gone
    EXPECT_FALSE(platform::Module(LoadLibraryA("no such library.dll")));
}

TEST(FindHandle, OwnsASearchAndIsEmptyWhenNothingIsFound) {
    WIN32_FIND_DATAA found;
    platform::FindHandle search(FindFirstFileA("*", &found));
    ASSERT_TRUE(search);
    platform::FindHandle owner(std::move(search));
    EXPECT_EQ(search.Get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(platform::FindHandle(FindFirstFileA("no such file*.none", &found)));
}

}  // namespace
