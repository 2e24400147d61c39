// Patches of files past what the maker keeps in memory: their deltas, contents and containers go
// through temporary files, and the patches still step the installation up and down again.
#include "MappedFile.h"
#include "PatchMaker.h"
#include "NewestFormats.h"
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/PosixFileSystem.h"

#include <gtest/gtest.h>

namespace {

using patchtest::Tree;

TEST(SpooledPatch, LargeFilesStepUpAndDown) {
    patchlib::SigningKey key;
    ASSERT_TRUE(key.Generate());
    const std::string operatorKey = patchlib::FormatOperatorKey(key.Public());
    const std::string world = patchtest::RandomBytes(6 << 20, 1);
    std::string changedWorld = world;
    // Overwrites 1000 bytes in the middle of the 6 MiB file and keeps its length, which leaves
    // nearly all of it for a delta to copy.
    changedWorld.replace(3 << 20, 1000, patchtest::RandomBytes(1000, 2));
    const Tree from = {{"World.dat", world},
                       {"Music.pak", patchtest::RandomBytes(5 << 20, 3)},  // rewritten throughout: whole content
                       {"Old.pak", patchtest::RandomBytes(5 << 20, 4)},
                       {kOperatorKeyFile, operatorKey}};
    // Against the old tree, World.dat is edited, Music.pak is replaced, Old.pak is gone and
    // New.pak is added, so both directions have to change, add and delete files.
    const Tree to = {{"World.dat", changedWorld},
                     {"Music.pak", patchtest::RandomBytes(5 << 20, 5)},
                     {"New.pak", patchtest::RandomBytes(5 << 20, 6)},
                     {kOperatorKeyFile, operatorKey}};
    testsupport::TempFolder work("spooled");
    patchtest::WriteTree(work.Path() / "old", from);
    patchtest::WriteTree(work.Path() / "new", to);
    // The engine changes this copy in place; old and new stay as they are for the maker to read.
    patchtest::WriteTree(work.Path() / "install", from);
    patchmaker::SpooledPatchPair pair =
        patchmaker::MakeSpooledPatchPair((work.Path() / "old").string(), (work.Path() / "new").string(), 1, 2, key,
                                         patchtest::NewestFormats(work.Path()));
    // The forward patch carries the new contents and the reverse patch, which carries the old ones.
    EXPECT_GT(pair.forward.Size(), pair.reverse.Size() + (10 << 20));
    // Music.pak and New.pak add 5 MiB each, and random bytes do not compress, so the forward patch
    // exceeds the reverse one it contains by a little over 10 MiB. The remaining 1 MiB is room for
    // the World.dat delta and the bookkeeping.
    EXPECT_LT(pair.forward.Size(), pair.reverse.Size() + (11 << 20));

    const patchlib::Bytes forward = pair.forward.ToBytes();
    // The file system is rooted at the installation and Apply gets a bare name, so the patch has
    // to lie in that folder.
    patchtest::WriteFile(work.Path() / "install" / pair.forwardName, std::string(forward.begin(), forward.end()));
    patchlib::PosixFileSystem fs((work.Path() / "install").string());
    patchlib::OpenSslCrypto crypto;
    ASSERT_EQ(patchlib::PatchEngine(fs, crypto).Apply(pair.forwardName), kPatchApplied);
    Tree installed = patchtest::ReadTree(work.Path() / "install");
    // The forward patch stays in the installation after it is applied, so it is taken out before
    // the comparison with the new tree.
    installed.erase(pair.forwardName);
    const patchlib::Bytes reverse = pair.reverse.ToBytes();
    // Stepping up leaves the reverse patch in the installation, byte for byte as the maker built
    // it. Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of content.
    EXPECT_TRUE(installed[pair.reverseName] == std::string(reverse.begin(), reverse.end()));
    installed.erase(pair.reverseName);
    EXPECT_TRUE(installed == to);

    // Works from the reverse patch that the first Apply left behind; the test never writes that
    // file itself.
    ASSERT_EQ(patchlib::PatchEngine(fs, crypto).Apply(pair.reverseName), kPatchApplied);
    installed = patchtest::ReadTree(work.Path() / "install");
    // Only the forward patch is taken out here, so the comparison also fails if the reverse patch
    // is still there after stepping down.
    installed.erase(pair.forwardName);
    EXPECT_TRUE(installed == from);
}

TEST(SpooledPatch, MappedFilesCompareAndHashAsTheirBytes) {
    testsupport::TempFolder work("mapped");
    // One window step and 1000 bytes more, so comparing and hashing have to carry on past the
    // first step.
    const std::string big = patchtest::RandomBytes(patchlib::kWindowStep + 1000, 7);
    std::string other = big;
    other.back() ^= 1;
    const Tree files = {{"empty", ""}, {"empty2", ""}, {"big", big}, {"other", other}, {"short", big.substr(1)}};
    patchtest::WriteTree(work.Path(), files);
    auto mapped = [&](const char* name) {
        return std::make_unique<patchmaker::MappedFile>((work.Path() / name).string());
    };
    EXPECT_TRUE(mapped("empty")->SameAs(*mapped("empty2")));
    EXPECT_TRUE(mapped("big")->SameAs(*mapped("big")));
    EXPECT_FALSE(mapped("big")->SameAs(*mapped("other")));  // the last byte, in the last window
    EXPECT_FALSE(mapped("big")->SameAs(*mapped("short")));
    for (const char* name : {"empty", "big"}) {
        const std::string& content = files.at(name);
        EXPECT_EQ(patchmaker::Sha256Of(*mapped(name)), patchlib::Sha256Of(content.data(), content.size())) << name;
    }
    // A file that cannot be found is reported by the constructor, so no MappedFile exists without
    // its file.
    EXPECT_THROW(patchmaker::MappedFile((work.Path() / "missing").string()), patchmaker::MakerError);
}

}  // namespace
