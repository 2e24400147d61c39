/*
 * Checks the patch maker's file names, its result texts, the upkeep of the patch index text and
 * the inputs it refuses. The last two tests write an old and a new tree into a temporary folder of
 * their own for each case, run MakePatchPair over them and look only at whether it throws
 * MakerError. The signing key has to be generated before that, since MakePatchPair takes it and
 * the operator key texts are formatted from its public half.
 */
#include "ApplyResultText.h"
#include "PatchIndexFile.h"
#include "PatchMaker.h"
#include "NewestFormats.h"
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/OperatorKey.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using patchtest::Tree;

TEST(PatchMaker, NamesFollowTheLaunchersRules) {
    EXPECT_EQ(patchmaker::ForwardPatchName(6, 7), "6to7.elp");  // not ending in t, x or e: a library patch
    EXPECT_EQ(patchmaker::ReversePatchName(6, 7), "7to6.rtp");  // the name the launcher formats to step down from 7
    EXPECT_TRUE(patchmaker::IsReversePatchName("12to11.RTP"));
    // A folder in front rules the name out, while the line above shows that capitals in the
    // extension do not.
    EXPECT_FALSE(patchmaker::IsReversePatchName("Data/2to1.rtp"));
}

// Every result of the library has its own words; a code added without them reads as unknown.
TEST(PatchMaker, EveryApplyResultHasItsOwnWords) {
    const std::string unknown = patchmaker::ApplyResultText(-1);
    std::set<std::string> seen;
    // Relies on the result codes being consecutive, so a code added past kPatchInternalError is
    // checked only once this bound moves with it.
    for (int result = kPatchApplied; result <= kPatchInternalError; ++result) {
        const std::string text = patchmaker::ApplyResultText(result);
        EXPECT_NE(text, unknown) << result;
        // insert reports false when the text is already in the set, so two codes sharing their
        // words fail at the later one.
        EXPECT_TRUE(seen.insert(text).second) << result;
    }
}

TEST(PatchMaker, IndexLineReplacesTheOneForTheSameVersion) {
    std::string index = "# Eldmark patches\n1 1to2.elp 2\n2 2to3.elp 3\n";
    index = patchmaker::WithIndexLine(index, 1, "1to3.elp", 3);
    index = patchmaker::WithIndexLine(index, 3, "Release.Txt", 4);
    // Version 1 had a line, so that line is dropped and its replacement goes to the end, behind
    // version 2. Version 3 had none and is simply appended. The heading stays first.
    EXPECT_EQ(index, "# Eldmark patches\n2 2to3.elp 3\n1 1to3.elp 3\n3 Release.Txt 4\n");
}

TEST(PatchMaker, RefusesChangesNoPatchCanCarry) {
    struct Case {
        const char* name;
        Tree from, to;
    };
    const Case cases[] = {
        {"FileBecomesFolder", {{"Data", "x"}}, {{"Data/World.dat", "y"}}},
        {"FolderBecomesFile", {{"Data/World.dat", "y"}}, {{"Data", "x"}}},
        {"OnlyTheCaseChanges", {{"readme.txt", "x"}}, {{"README.txt", "x"}}},
        {"DeviceName", {}, {{"aux.dat", "x"}}},
        {"ReservedName", {}, {{"Game.EXE.elknew", "x"}}},
        {"SameVersions", {{"a", "1"}}, {{"a", "2"}}},
    };
    patchlib::SigningKey key;
    ASSERT_TRUE(key.Generate());
    for (const Case& c : cases) {
        testsupport::TempFolder folder("maker");
        patchtest::WriteTree(folder.Path() / "old", c.from);
        patchtest::WriteTree(folder.Path() / "new", c.to);
        // SameVersions asks for a patch from 1 to 1, the other cases for one from 1 to 2.
        uint32_t to = std::string(c.name) == "SameVersions" ? 1 : 2;
        EXPECT_THROW(patchmaker::MakePatchPair((folder.Path() / "old").string(), (folder.Path() / "new").string(), 1,
                                               to, key, patchtest::NewestFormats(folder.Path())),
                     patchmaker::MakerError)
            << c.name;
    }
}

TEST(PatchMaker, RefusesKeysTheInstallationsWouldRefuse) {
    patchlib::SigningKey key, other;
    ASSERT_TRUE(key.Generate() && other.Generate());
    const std::string mine = patchlib::FormatOperatorKey(key.Public()),
                      theirs = patchlib::FormatOperatorKey(other.Public());
    struct Case {
        const char* name;
        std::string oldKey, newKey;  // empty: no Operator.Key
        const patchlib::SigningKey* reverseKey;
        bool refused;
    };
    // The old tree has to name the key that signs, and the new tree the key that signs the way
    // back. From mine to theirs this holds only with &other, whose public half is theirs; with
    // mine on both sides &other is refused.
    const Case cases[] = {
        {"SameKeyThroughout", mine, mine, nullptr, false},
        {"NoKeysAtAll", "", "", nullptr, true},
        {"OldInstallationHasAnotherKey", theirs, theirs, nullptr, true},
        {"NewKeyWithoutItsPrivateKey", mine, theirs, nullptr, true},
        {"NewKeyWithItsPrivateKey", mine, theirs, &other, false},
        {"ReverseKeyThatIsNotTheNewOne", mine, mine, &other, true},
        {"KeyRemoved", mine, "", nullptr, true},
    };
    for (const Case& c : cases) {
        testsupport::TempFolder folder("keys");
        Tree from = {{"Game.EXE", "1"}}, to = {{"Game.EXE", "2"}};
        // An empty string leaves the file out instead of writing an empty one.
        if (!c.oldKey.empty()) from[kOperatorKeyFile] = c.oldKey;
        if (!c.newKey.empty()) to[kOperatorKeyFile] = c.newKey;
        patchtest::WriteTree(folder.Path() / "old", from);
        patchtest::WriteTree(folder.Path() / "new", to);
        patchmaker::MakeOptions options = patchtest::NewestFormats(folder.Path());
        options.reverseKey = c.reverseKey;
        auto make = [&] {
            patchmaker::MakePatchPair((folder.Path() / "old").string(), (folder.Path() / "new").string(), 1, 2, key,
                                      options);
        };
        if (c.refused) EXPECT_THROW(make(), patchmaker::MakerError) << c.name;
        else EXPECT_NO_THROW(make()) << c.name;
    }
}

}  // namespace
