// PATCHW32.dll as the launcher calls it: LoadLibrary, ordinal 1, (file name, 0, 1).
#include "WinFixture.h"
#include "patchlib/PatchLibrary.h"
#include "support/CaseName.h"

#include <functional>

namespace {

using patchtest::Installed;
using patchtest::Tree;

// Each test gets its own load of the library and its own apply_ pointer. That pointer is valid
// only while module_ stays loaded, so calls belong between SetUp and TearDown.
class PatchDll : public patchtest::WinInstallation {
protected:
    void SetUp() override {
        WinInstallation::SetUp();
        module_ = LoadLibraryA(patchtest::WinePath(ELK_PATCHW32_DLL).string().c_str());
        ASSERT_NE(module_, nullptr);
        // MAKEINTRESOURCEA packs the ordinal into the name argument, so the entry is looked up by
        // number and not by an exported name. The step through void (*)() keeps compilers that
        // warn about casts between unlike function types quiet.
        apply_ = reinterpret_cast<PatchApplyFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
        ASSERT_NE(apply_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so module_ may still be
        // null here.
        if (module_) FreeLibrary(module_);
        WinInstallation::TearDown();
    }
    int Apply(const char* name) { return apply_(name, 0, kPatchContract); }

    HMODULE module_ = nullptr;
    PatchApplyFunction apply_ = nullptr;
};

TEST_F(PatchDll, StepsUpThreeVersionsAndBackDownByteForByte) {
    for (int from = 1; from <= 3; ++from) {
        Download(patchtest::ForwardPatch(from));
        ASSERT_EQ(Apply(patchtest::ForwardPatch(from).c_str()), kPatchApplied) << from;
        EXPECT_TRUE(InstallTree() == Installed(from + 1)) << "after " << patchtest::ForwardPatch(from);
    }
    // No Download here: the reverse patches must already lie in the installation, left by the
    // upgrades above. The loop starts at 4, the version the last upgrade reached, and ends with
    // 2to1 restoring version 1.
    for (int from = 4; from >= 2; --from) {
        ASSERT_EQ(Apply(patchtest::ReversePatch(from).c_str()), kPatchApplied) << from;
        EXPECT_TRUE(InstallTree() == Installed(from - 1)) << "after " << patchtest::ReversePatch(from);
    }
}

struct Refusal {
    const char* name;
    std::string patch;  // file in the fixtures' patches folder
    // Runs before the patch is written, so a case can spoil the installation, the patch bytes or
    // neither.
    std::function<void(const std::filesystem::path& install, std::string& bytes)> arrange;
    int expected;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// The two damaged patches differ on purpose: flipping one bit in the middle keeps the length and
// must fail the signature, while cutting 900 bytes to 600, say, must be reported as damage.
const Refusal kRefusals[] = {
    {"ChangedBeforeFile", "1to2.elp",
     [](const std::filesystem::path& i, std::string&) { patchtest::WriteFile(i / "Game.EXE", "changed"); },
     kPatchWrongInstallation},
    {"BadSignature", "1to2.elp", [](const std::filesystem::path&, std::string& b) { b[b.size() / 2] ^= 0x40; },
     kPatchBadSignature},
    {"Truncated", "1to2.elp", [](const std::filesystem::path&, std::string& b) { b.resize(b.size() * 2 / 3); },
     kPatchDamaged},
    {"PathLeavesTheInstallation", "escape.elp", [](const std::filesystem::path&, std::string&) {}, kPatchUnsafePath},
    {"AbsolutePath", "absolute.elp", [](const std::filesystem::path&, std::string&) {}, kPatchUnsafePath},
    {"NoOperatorKey", "1to2.elp",
     [](const std::filesystem::path& i, std::string&) { std::filesystem::remove(i / kOperatorKeyFile); }, kPatchNoKey},
};

class RefusalTest : public PatchDll, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, HasItsOwnCodeAndChangesNothing) {
    const Refusal& c = GetParam();
    std::string bytes = patchtest::ReadFile(patchtest::Fixtures() / "patches" / c.patch);
    c.arrange(Folder(), bytes);
    patchtest::WriteFile(Folder() / "patch.elp", bytes);
    // Taken after arrange and after patch.elp is written, so the comparison covers the spoiled
    // state and the patch itself, and a leftover working file would show up too.
    Tree before = patchtest::ReadTree(Folder());
    EXPECT_EQ(Apply("patch.elp"), c.expected);
    EXPECT_TRUE(patchtest::ReadTree(Folder()) == before);
    // A file written beside the installation would not appear in the tree of Folder(), so it is
    // looked for separately.
    EXPECT_FALSE(std::filesystem::exists(Folder().parent_path() / "outside.txt"));
}

INSTANTIATE_TEST_SUITE_P(PatchDll, RefusalTest, ::testing::ValuesIn(kRefusals), testsupport::CaseName());

TEST_F(PatchDll, AMissingPatchIsUnreadable) { EXPECT_EQ(Apply("missing.elp"), kPatchUnreadable); }

TEST_F(PatchDll, RefusesAnotherCallingContract) {
    Download("1to2.elp");
    // Calls apply_ directly because Apply fixes the last two arguments. The patch is really there,
    // so the refusal comes from the arguments and not from a missing file.
    EXPECT_EQ(apply_("1to2.elp", 1, kPatchContract), kPatchBadArguments);
    EXPECT_EQ(apply_("1to2.elp", 0, kPatchContract + 1), kPatchBadArguments);
    EXPECT_EQ(apply_(nullptr, 0, kPatchContract), kPatchBadArguments);
    EXPECT_TRUE(InstallTree() == Installed(1));
}

TEST_F(PatchDll, PatchOfAFileInUseIsUndone) {
    Download("1to2.elp");
    // Held open by another program that lets others read it but not move it.
    HANDLE busy = CreateFileA("Data\\World.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    int result = Apply("1to2.elp");
    // Closed before the checks, so that the second Apply can move World.dat. That call uses the
    // same 1to2.elp without a new Download, so the undo must leave the patch in place.
    CloseHandle(busy);
    EXPECT_EQ(result, kPatchSwapFailed);
    EXPECT_TRUE(InstallTree() == Installed(1));
    EXPECT_EQ(Apply("1to2.elp"), kPatchApplied);
    EXPECT_TRUE(InstallTree() == Installed(2));
}

// A patch may bring a new PATCHW32.dll while the launcher has the old one loaded.
TEST_F(PatchDll, PatchReplacesTheLoadedLibraryItself) {
    const std::filesystem::path self = patchtest::Fixtures() / "self";
    for (const auto& item : std::filesystem::directory_iterator(Folder())) std::filesystem::remove_all(item.path());
    patchtest::WriteTree(Folder(), patchtest::ReadTree(self / "v1"));
    std::filesystem::copy_file(self / "patches" / "1to2.elp", Folder() / "1to2.elp");
    // Loaded by its full path in the installation, so the running code is the very file the patch
    // replaces, apart from the copy in module_.
    HMODULE installed = LoadLibraryA((Folder() / "PATCHW32.dll").string().c_str());
    ASSERT_NE(installed, nullptr);
    auto apply = reinterpret_cast<PatchApplyFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(installed, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply("1to2.elp", 0, kPatchContract), kPatchApplied);
    // While mapped, the old image can be renamed but not deleted; after this call nothing holds
    // it, and the step down can remove it.
    FreeLibrary(installed);

    Tree expected = patchtest::ReadTree(self / "v2");
    expected["2to1.rtp"] = patchtest::ReadFile(self / "patches" / "2to1.rtp");
    Tree tree = InstallTree();
    tree.erase("PATCHW32.dll.elkold");  // the old image could not be removed while it was loaded
    EXPECT_TRUE(tree == expected);
    // Stepping back down clears what the swap had to leave.
    EXPECT_EQ(Apply("2to1.rtp"), kPatchApplied);
    EXPECT_TRUE(InstallTree() == patchtest::ReadTree(self / "v1"));
}

}  // namespace
