// A small installation in three versions, the operator's key and the patches between them, on
// the host: the engine tests start from here.
#pragma once

#include "PatchMaker.h"
#include "TestTree.h"
#include "NewestFormats.h"
#include "support/TempFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "patchlib/host/PosixFileSystem.h"

#include <gtest/gtest.h>

namespace patchtest {

inline std::string Scatter(std::string s, size_t every, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = random() % every; i < s.size(); i += 1 + random() % (2 * every)) s[i] = static_cast<char>(random());
    return s;
}

class EngineFixture : public testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(key.Generate());
        const std::string operatorKey = patchlib::FormatOperatorKey(key.Public());
        const std::string game = RandomBytes(60000, 1), world = RandomBytes(100000, 2);
        versions[1] = {{"Game.EXE", game},
                       {"Data/World.dat", world},
                       {"Language.Txt", "1 Hello\n2 Goodbye\n"},
                       {"Old.Txt", "only in version 1"},
                       {kOperatorKeyFile, operatorKey}};
        versions[2] = {{"Game.EXE", Scatter(game, 500, 3)},
                       {"Data/World.dat", world.substr(0, 40000) + RandomBytes(3000, 4) + world.substr(40000)},
                       {"Language.Txt", "1 Hello\n2 Farewell\n3 New text\n"},
                       {"Data/Maps/North.map", RandomBytes(5000, 5)},
                       {kOperatorKeyFile, operatorKey}};
        versions[3] = versions[2];
        versions[3]["Game.EXE"] = Scatter(versions[2]["Game.EXE"], 300, 6);
        versions[3].erase("Data/Maps/North.map");
        versions[3]["Release.Txt"] = "What is new in 3";
        for (int v = 1; v <= 3; ++v) WriteTree(Folder(v), versions[v]);
        for (int v = 1; v < 3; ++v) {
            pairs[v] = patchmaker::MakePatchPair(Folder(v).string(), Folder(v + 1).string(), v, v + 1, key,
                                                 patchtest::NewestFormats(work.Path()));
        }
        WriteTree(install, versions[1]);
    }

    std::filesystem::path Folder(int version) const { return work.Path() / ("v" + std::to_string(version)); }

    // What the installation holds at `version` after stepping up from 1: that version's files
    // and the reverse patches the forward ones brought.
    Tree Installed(int version) const {
        Tree tree = versions.at(version);
        for (int v = 2; v <= version; ++v) tree[pairs.at(v - 1).reverseName] = Str(pairs.at(v - 1).reverse);
        return tree;
    }

    // The patch as the launcher has it: downloaded into the installation.
    void Download(int from) { WriteFile(install / pairs[from].forwardName, Str(pairs[from].forward)); }

    // The installation without the downloaded forward patches, which the launcher owns.
    Tree InstallTree() const {
        Tree tree = ReadTree(install);
        for (const auto& pair : pairs) tree.erase(pair.second.forwardName);
        return tree;
    }

    PatchResult Apply(const std::string& name, patchlib::FileSystem* fs = nullptr) {
        patchlib::PosixFileSystem real(install.string());
        patchlib::OpenSslCrypto crypto;
        return patchlib::PatchEngine(fs ? *fs : real, crypto).Apply(name);
    }

    static std::string Str(const patchlib::Bytes& b) { return std::string(b.begin(), b.end()); }

    testsupport::TempFolder work{"engine"};
    std::filesystem::path install = work.Path() / "install";
    patchlib::SigningKey key;
    std::map<int, Tree> versions;
    std::map<int, patchmaker::PatchPair> pairs;
};

}  // namespace patchtest
