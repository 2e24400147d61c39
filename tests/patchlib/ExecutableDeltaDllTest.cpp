// A rebuilt program patched by PATCHW32.dll with the executable delta: byte for byte the new
// release, through the Win32 engine's files, the remapped old file and the streaming decoder.
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/ExecutableDelta.h"
#include "patchlib/core/MemoryFile.h"

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

std::filesystem::path Fixture(const char* name) {
    std::string path = std::string(ELK_RELEASE_FIXTURE) + "/" + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TEST(ExecutableDeltaDll, PatchesARebuiltProgramByteForByte) {
    ASSERT_TRUE(std::filesystem::exists(Fixture("stamp"))) << "build the host preset before the Win32 one";
    std::string patch = patchtest::ReadFile(Fixture("patches/1to2.elp"));

    // The fixture is only worth its name if the maker chose the executable delta.
    patchlib::MemoryInputFile container(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
    patchlib::PatchManifest manifest;
    ASSERT_EQ(patchlib::ReadManifest(container, manifest), kPatchApplied);
    // Beside the program only Version.Txt changes between the two releases.
    ASSERT_EQ(manifest.entries.size(), 2u);
    auto program = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                                [](const auto& entry) { return entry.path == "Game.exe"; });
    ASSERT_NE(program, manifest.entries.end());
    ASSERT_EQ(program->op, patchlib::FileOp::Delta);
    EXPECT_TRUE(patchlib::IsExecutableDeltaFormat(static_cast<uint8_t>(patch[program->dataOffset])));

    testsupport::TempFolder folder("release");
    patchtest::WriteTree(folder.Path(), patchtest::ReadTree(Fixture("r1")));
    patchtest::WriteFile(folder.Path() / "1to2.elp", patch);
    folder.Enter();
    HMODULE module = LoadLibraryA(std::string(ELK_PATCHW32_DLL).c_str());
    ASSERT_NE(module, nullptr);
    auto apply = reinterpret_cast<PatchApplyFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
    ASSERT_NE(apply, nullptr);
    int result = apply("1to2.elp", 0, kPatchContract);
    FreeLibrary(module);
    ASSERT_EQ(result, kPatchApplied);
    patchtest::Tree after = patchtest::ReadTree(folder.Path());
    after.erase("1to2.elp");
    EXPECT_TRUE(after == patchtest::ReadTree(Fixture("r2")));
}

}  // namespace
