// The Win32 tests' data (made at build time by make-win-fixtures.sh with the host patch maker)
// and a temporary installation that is the current directory while a test runs, as it is for
// the launcher.
#pragma once

#include "TestTree.h"
#include "support/TempFolder.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace patchtest {

// Build paths arrive as "Z:/..." (Wine's view of the host); the system's own calls get backslashes.
inline std::filesystem::path WinePath(const char* path) {
    std::string native = path;
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

inline std::filesystem::path Fixtures() { return WinePath(ELK_PATCH_FIXTURES); }

inline bool FixturesPresent() { return std::filesystem::exists(Fixtures() / "stamp"); }

// Version `version` of the installation after stepping up from 1: its files and the reverse
// patches the forward patches brought.
inline Tree Installed(int version) {
    Tree tree = ReadTree(Fixtures() / ("v" + std::to_string(version)));
    for (int v = 2; v <= version; ++v) {
        std::string reverse = std::to_string(v) + "to" + std::to_string(v - 1) + ".rtp";
        tree[reverse] = ReadFile(Fixtures() / "patches" / reverse);
    }
    return tree;
}

inline std::string ForwardPatch(int from) { return std::to_string(from) + "to" + std::to_string(from + 1) + ".elp"; }
inline std::string ReversePatch(int from) { return std::to_string(from) + "to" + std::to_string(from - 1) + ".rtp"; }

// A fresh installation at version 1 in a temporary folder, the current directory until the end.
class WinInstallation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FixturesPresent()) << "no fixtures in " << Fixtures().string()
                                       << ": build the host preset before the Win32 one (ELK_HOST_BUILD_DIR)";
        Reset(1);
        folder_.Enter();
    }

    // The installation as it is after stepping up to `version`.
    void Reset(int version) {
        for (const auto& item : std::filesystem::directory_iterator(folder_.Path()))
            std::filesystem::remove_all(item.path());
        WriteTree(folder_.Path(), Installed(version));
    }
    // The patch as the launcher has it: downloaded into the installation.
    void Download(const std::string& name, const std::string& from = "patches") {
        std::filesystem::copy_file(Fixtures() / from / name, folder_.Path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The installation without the downloaded forward patches, which belong to the launcher.
    Tree InstallTree() const {
        Tree tree = ReadTree(folder_.Path());
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".elp") == 0 ? tree.erase(it)
                                                                                                 : std::next(it);
        return tree;
    }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    testsupport::TempFolder folder_{"install"};
};

}  // namespace patchtest
