// A small text file patched by PATCHW32.dll with the small delta: the Win32 engine's files and the
// raw inflate with the old file as its dictionary, byte for byte.
#include "WinFixture.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/SmallDelta.h"

#include <algorithm>

namespace {

class SmallDeltaDll : public patchtest::WinInstallation {};

TEST_F(SmallDeltaDll, PatchesAnEditedTextByteForByte) {
    const std::string name = patchtest::ForwardPatch(1);
    std::string patch = patchtest::ReadFile(patchtest::Fixtures() / "patches" / name);

    // The test is only worth its name if the maker chose the small delta for the edited text.
    patchlib::MemoryInputFile container(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
    patchlib::PatchManifest manifest;
    ASSERT_EQ(patchlib::ReadManifest(container, manifest), kPatchApplied);
    auto text = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                             [](const auto& entry) { return entry.path == "Language.Txt"; });
    ASSERT_NE(text, manifest.entries.end());
    ASSERT_EQ(text->op, patchlib::FileOp::Delta);
    EXPECT_EQ(static_cast<uint8_t>(patch[text->dataOffset]), patchlib::kSmallDeltaFormat);

    Download(name);
    HMODULE module = LoadLibraryA(patchtest::WinePath(ELK_PATCHW32_DLL).string().c_str());
    ASSERT_NE(module, nullptr);
    auto apply = reinterpret_cast<PatchApplyFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
    ASSERT_NE(apply, nullptr);
    int result = apply(name.c_str(), 0, kPatchContract);
    FreeLibrary(module);
    ASSERT_EQ(result, kPatchApplied);
    EXPECT_TRUE(InstallTree() == patchtest::Installed(2));
}

}  // namespace
