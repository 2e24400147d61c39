// How the launcher calls the patch library: from its own folder only, ordinal 2 when the library
// has it, ordinal 1 with a library that has that entry alone.
#include "WinFixture.h"
#include "driver/win32/PatchApply.h"
#include "patchlib/PatchLibrary.h"

namespace {

using patchtest::Installed;

std::filesystem::path ProgramFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

class LauncherLibraryCall : public patchtest::WinInstallation {
protected:
    void TearDown() override {
        std::filesystem::remove(ProgramFolder() / "PATCHW32.dll");
        WinInstallation::TearDown();
    }
    static void Provide(const char* library) {
        std::filesystem::copy_file(patchtest::WinePath(library), ProgramFolder() / "PATCHW32.dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(LauncherLibraryCall, LibraryWithTheSecondEntryChecksTheVersions) {
    Provide(ELK_PATCHW32_DLL);
    Reset(2);
    // The stored reverse patch named as the upgrade from 2 to 3.
    ApplyOutcome outcome = ApplyLibraryPatch("2to1.rtp", 2, 3);
    EXPECT_EQ(static_cast<int>(outcome.failure), static_cast<int>(ApplyFailure::LibraryRefused));
    EXPECT_EQ(outcome.libraryCode, kPatchWrongVersions);
    EXPECT_TRUE(InstallTree() == Installed(2));

    Download("2to3.elp");
    EXPECT_TRUE(ApplyLibraryPatch("2to3.elp", 2, 3).Applied());
    EXPECT_TRUE(InstallTree() == Installed(3));
}

TEST_F(LauncherLibraryCall, StandInWithTheFirstEntryAloneKeepsWorking) {
    Provide(ELK_STANDIN_DLL);
    EXPECT_TRUE(ApplyLibraryPatch("standin.elp", 1, 2).Applied());
    ApplyOutcome refused = ApplyLibraryPatch("other.elp", 1, 2);
    EXPECT_EQ(static_cast<int>(refused.failure), static_cast<int>(ApplyFailure::LibraryRefused));
    EXPECT_EQ(refused.libraryCode, 7);
    // Ordinal 1's arguments, and the second call after a refusal.
    EXPECT_EQ(patchtest::ReadFile(Folder() / "StandIn.log"), "standin.elp 0 1\nother.elp 0 1\nother.elp 0 1\n");
}

TEST_F(LauncherLibraryCall, LibraryOnlyInTheCurrentDirectoryIsNotLoaded) {
    std::filesystem::copy_file(patchtest::WinePath(ELK_STANDIN_DLL), Folder() / "PATCHW32.dll");
    EXPECT_EQ(static_cast<int>(ApplyLibraryPatch("standin.elp", 1, 2).failure),
              static_cast<int>(ApplyFailure::LibraryMissing));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "StandIn.log"));
}

}  // namespace
