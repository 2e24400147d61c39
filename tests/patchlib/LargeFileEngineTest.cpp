// Patches of files larger than the engine reads at once: their old content is checked on a thread
// of its own while the new content is staged, and any staging is undone when it was not what the
// patch starts from.
#include "FaultyFileSystem.h"
#include "PatchMaker.h"
#include "TestTree.h"
#include "NewestFormats.h"
#include "support/TempFolder.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "patchlib/host/PosixFileSystem.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using patchlib::IoStatus;
using patchtest::Tree;

// Overwrites up to 20 bytes at drawn positions and keeps the length; a position may come up twice
// or receive the byte it had. The fixed seed makes the result repeatable, and s must not be empty,
// because its size is the divisor.
std::string Changed(std::string s, uint32_t seed) {
    std::mt19937 random(seed);
    for (int n = 0; n < 20; ++n) s[random() % s.size()] = static_cast<char>(random());
    return s;
}

// Holds three versions of a small installation and two signed patches, from 1 to 2 and from 1 to
// 3. Each test calls Install first, which rebuilds the install folder, so runs do not see each
// other's leftovers.
class LargeFileEngineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(key.Generate());
        const std::string operatorKey = patchlib::FormatOperatorKey(key.Public());
        // Three whole chunks and five bytes more, so reading ends in a short chunk. Other.pak has
        // half that size, which is still more than one chunk.
        const size_t large = 3 * patchlib::kSequentialChunk + 5;
        const std::string big = patchtest::RandomBytes(large, 1), other = patchtest::RandomBytes(large / 2, 2);
        versions[1] = {
            {"Big.pak", big}, {"Data/Other.pak", other}, {"Version.Txt", "1"}, {kOperatorKeyFile, operatorKey}};
        versions[2] = {{"Big.pak", Changed(big, 3)},
                       {"Data/Other.pak", Changed(other, 4)},
                       {"Version.Txt", "2"},
                       {kOperatorKeyFile, operatorKey}};
        // Only large files change: every file the patch names is checked beside the staging.
        versions[3] = versions[1];
        // Version.Txt keeps the text 1 here, since changing it would put a small file into the
        // patch.
        versions[3]["Big.pak"] = versions[2]["Big.pak"];
        // The patch maker reads the versions from disk, so the folders are written before the
        // pairs are made.
        for (int v = 1; v <= 3; ++v) patchtest::WriteTree(Folder(v), versions[v]);
        mixed = patchmaker::MakePatchPair(Folder(1).string(), Folder(2).string(), 1, 2, key,
                                          patchtest::NewestFormats(work.Path()));
        largeOnly = patchmaker::MakePatchPair(Folder(1).string(), Folder(3).string(), 1, 3, key,
                                              patchtest::NewestFormats(work.Path()));
    }

    std::filesystem::path Folder(int version) const { return work.Path() / ("v" + std::to_string(version)); }

    // The installation at `version` (after the patch, with the reverse patch it brought), with the
    // forward patch downloaded into it.
    void Install(int version, const patchmaker::PatchPair& pair) {
        std::filesystem::remove_all(install);
        // Version 1 is the plain tree. A later version also holds the reverse patch, as it would
        // after a real run, so applying the patch again can be compared with the whole tree.
        patchtest::WriteTree(install, version == 1 ? versions[1] : After(version, pair));
        patchtest::WriteFile(install / pair.forwardName, std::string(pair.forward.begin(), pair.forward.end()));
    }

    // A given fs replaces the plain one and has to work on the install folder itself, as the
    // wrapper in the failing-step test does.
    PatchResult Apply(const patchmaker::PatchPair& pair, patchlib::FileSystem* fs = nullptr) {
        patchlib::PosixFileSystem real(install.string());
        patchlib::OpenSslCrypto crypto;
        return patchlib::PatchEngine(fs ? *fs : real, crypto).Apply(pair.forwardName);
    }

    // The installation without the downloaded patch, which the launcher owns.
    Tree InstallTree(const patchmaker::PatchPair& pair) const {
        Tree tree = patchtest::ReadTree(install);
        tree.erase(pair.forwardName);
        return tree;
    }

    // Takes the version from the caller, which must name the one that pair leads to: 2 for mixed,
    // 3 for largeOnly.
    Tree After(int version, const patchmaker::PatchPair& pair) {
        Tree tree = versions[version];
        tree[pair.reverseName] = std::string(pair.reverse.begin(), pair.reverse.end());
        return tree;
    }

    // Declared before install, whose initializer calls work.Path(); members are initialized in the
    // order of their declaration.
    testsupport::TempFolder work{"large-engine"};
    std::filesystem::path install = work.Path() / "install";
    patchlib::SigningKey key;
    std::map<int, Tree> versions;
    patchmaker::PatchPair mixed, largeOnly;
};

// Runs each case on a fresh installation and compares both the result code and the whole tree. A
// wrong old file has to be noticed wherever it stands: in the first large file, in the second, or
// in a patch that has no small file to give it away.
TEST_F(LargeFileEngineTest, LargeOldFilesDecideTheOutcome) {
    struct Case {
        const char* name;
        bool largeOnly;  // the patch that changes large files alone
        int installed;
        std::function<void(const std::filesystem::path&)> edit;  // applied to the installation first
        PatchResult expected;
        int after;  // the version the installation then holds
    };
    // Seed 9 differs from the seeds 3 and 4 of version 2, so the edited file matches neither the
    // old nor the new content. The length stays the same, which leaves only the content to tell
    // the difference.
    auto change = [](const char* file) {
        return [file](const std::filesystem::path& root) {
            patchtest::WriteFile(root / file, Changed(patchtest::ReadFile(root / file), 9));
        };
    };
    // Leaves one whole chunk and one byte, so the file begins with the right content and ends too
    // early.
    auto cut = [](const std::filesystem::path& root) {
        std::filesystem::resize_file(root / "Big.pak", patchlib::kSequentialChunk + 1);
    };
    auto none = [](const std::filesystem::path&) {};
    const Case cases[] = {
        {"Applies", false, 1, none, kPatchApplied, 2},
        {"LargeOnlyApplies", true, 1, none, kPatchApplied, 3},
        {"LargeFileChanged", false, 1, change("Big.pak"), kPatchWrongInstallation, 1},
        {"SecondLargeFileChanged", false, 1, change("Data/Other.pak"), kPatchWrongInstallation, 1},
        {"LargeFileCut", false, 1, cut, kPatchWrongInstallation, 1},
        {"LargeOnlyFileChanged", true, 1, change("Big.pak"), kPatchWrongInstallation, 1},
        {"AppliedAlready", false, 2, none, kPatchApplied, 2},
        {"LargeOnlyAppliedAlready", true, 3, none, kPatchApplied, 3},
    };
    for (const Case& c : cases) {
        const patchmaker::PatchPair& pair = c.largeOnly ? largeOnly : mixed;
        Install(c.installed, pair);
        c.edit(install);
        // Taken after the edit: a refused patch must leave the edited file as it found it, and not
        // bring back version 1.
        const Tree before = InstallTree(pair);
        EXPECT_EQ(Apply(pair), c.expected) << c.name;
        // A patch applied already also reports kPatchApplied, but changes nothing. For
        // AppliedAlready, installed and after are both 2, so the tree is compared with before.
        const bool applied = c.expected == kPatchApplied && c.installed != c.after;
        EXPECT_TRUE(InstallTree(pair) == (applied ? After(c.after, pair) : before)) << c.name;
    }
}

// Fails the first operation, then the second on a new installation, and so on. The loop needs no
// count of steps: the first n beyond the last operation never strikes, and that run must apply the
// patch and ends the test.
TEST_F(LargeFileEngineTest, AnyFailingStepLeavesTheInstallationAsItWas) {
    for (int n = 1;; ++n) {
        Install(1, mixed);
        patchlib::PosixFileSystem real(install.string());
        bool struck = false;
        patchtest::FaultyFileSystem faulty(real, [&](int number, const std::string&, size_t) {
            // Only the n-th operation fails. Those after it succeed, so the engine is able to undo
            // what it had done.
            if (number != n) return IoStatus::Ok;
            struck = true;
            return IoStatus::Failed;
        });
        PatchResult result = Apply(mixed, &faulty);
        if (!struck) {
            ASSERT_EQ(result, kPatchApplied);
            return;
        }
        if (result == kPatchApplied) continue;  // tidying up after the commit failed, without harm
        // The comparison includes the names in the tree, so staged files or backups left behind
        // fail it as well as changed content.
        EXPECT_TRUE(InstallTree(mixed) == versions[1]) << "step " << n;
    }
}

}  // namespace
