// PATCHW32.dll's second entry, ordinal 2: (file name, from version, to version), applied only
// when the container's signed versions are exactly those.
#include "WinFixture.h"
#include "patchlib/PatchLibrary.h"
#include "support/CaseName.h"

namespace {

using patchtest::Installed;

// Each test loads the library anew and looks up the entry by ordinal, so no test sees state left
// in the library by another.
class PatchDllVersions : public patchtest::WinInstallation {
protected:
    void SetUp() override {
        WinInstallation::SetUp();
        module_ = LoadLibraryA(patchtest::WinePath(ELK_PATCHW32_DLL).string().c_str());
        ASSERT_NE(module_, nullptr);
        // GetProcAddress returns a generic function pointer; the step through void (*)() keeps
        // compilers from warning about a cast between unlike function types.
        between_ = reinterpret_cast<PatchApplyBetweenFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, MAKEINTRESOURCEA(kPatchBetweenOrdinal))));
        ASSERT_NE(between_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, so module_ may still be null here.
        if (module_) FreeLibrary(module_);
        WinInstallation::TearDown();
    }

    HMODULE module_ = nullptr;
    PatchApplyBetweenFunction between_ = nullptr;
};

struct ExpectedVersions {
    const char* name;
    int installed;
    std::string patch;
    unsigned from, to;
    int expected;
    int after;
};
void PrintTo(const ExpectedVersions& c, std::ostream* os) { *os << c.name; }

class ExpectedVersionsTest : public PatchDllVersions, public ::testing::WithParamInterface<ExpectedVersions> {};

TEST_P(ExpectedVersionsTest, AppliesOnlyBetweenTheSignedVersions) {
    const ExpectedVersions& c = GetParam();
    Reset(c.installed);
    // Only .elp patches are fetched. The .rtp cases find their patch in what Reset lays out for
    // version 3.
    if (c.patch.find(".elp") != std::string::npos) Download(c.patch);
    EXPECT_EQ(between_(c.patch.c_str(), c.from, c.to), c.expected);
    EXPECT_TRUE(InstallTree() == Installed(c.after));
}

// In ReverseOfferedAsTheUpgrade the container is signed 3 to 2 and the caller asks for 3 to 4:
// `from` agrees, `to` does not, so the call is refused and version 3 stays. Asked for 3 to 2, the
// same file is applied.
INSTANTIATE_TEST_SUITE_P(
    PatchDllVersions, ExpectedVersionsTest,
    ::testing::Values(ExpectedVersions{"Exact", 1, "1to2.elp", 1, 2, kPatchApplied, 2},
                      ExpectedVersions{"WrongFrom", 1, "1to2.elp", 0, 2, kPatchWrongVersions, 1},
                      ExpectedVersions{"WrongTo", 1, "1to2.elp", 1, 3, kPatchWrongVersions, 1},
                      ExpectedVersions{"ReverseOfferedAsTheUpgrade", 3, "3to2.rtp", 3, 4, kPatchWrongVersions, 3},
                      ExpectedVersions{"ReverseAsTheStepDown", 3, "3to2.rtp", 3, 2, kPatchApplied, 2}),
    testsupport::CaseName());

TEST_F(PatchDllVersions, ANullNameIsABadArgument) { EXPECT_EQ(between_(nullptr, 1, 2), kPatchBadArguments); }

}  // namespace
