// The library's second entry, which applies a container only between the versions the caller
// expects, and the journal bound to the content of the files it names.
#include "EngineFixture.h"
#include "patchlib/core/InstallPath.h"
#include "patchlib/core/Journal.h"
#include "support/CaseName.h"

#include <zlib.h>

namespace {

using patchlib::Digest;
using patchlib::Journal;
using patchlib::JournalEntry;
using patchlib::JournalPhase;
using patchtest::ReadFile;
using patchtest::Tree;
using patchtest::WriteFile;

class JournalBindingTest : public patchtest::EngineFixture {
protected:
    PatchResult ApplyBetween(const std::string& name, uint32_t from, uint32_t to) {
        patchlib::PosixFileSystem real(install.string());
        patchlib::OpenSslCrypto crypto;
        return patchlib::PatchEngine(real, crypto).Apply(name, patchlib::ExpectedVersions{from, to});
    }

    static Digest Sha(const std::string& content) {
        patchlib::OpenSslCrypto crypto;
        std::unique_ptr<patchlib::Sha256> hash = crypto.NewSha256();
        hash->Update(content.data(), content.size());
        return hash->Final();
    }

    void Plant(const Journal& journal) {
        patchlib::PosixFileSystem real(install.string());
        ASSERT_EQ(patchlib::WriteJournal(real, journal), patchlib::IoStatus::Ok);
    }

    // A repair, then the tree without the journal set aside (returned in `setAside`).
    Tree Repair(std::string& setAside) {
        EXPECT_EQ(Apply("absent.elp"), kPatchUnreadable);
        EXPECT_FALSE(std::filesystem::exists(install / patchlib::kJournalName));
        setAside = ReadFile(install / patchlib::kJournalSetAsideName);
        Tree tree = InstallTree();
        tree.erase(patchlib::kJournalSetAsideName);
        return tree;
    }
};

struct ExpectedVersions {
    const char* name;
    bool reverse;  // the stored reverse patch 2to1 instead of the upgrade 1to2
    uint32_t from, to;
    PatchResult expected;
};
void PrintTo(const ExpectedVersions& c, std::ostream* os) { *os << c.name; }

class SecondEntryTest : public JournalBindingTest, public ::testing::WithParamInterface<ExpectedVersions> {};

TEST_P(SecondEntryTest, AppliesOnlyBetweenTheSignedVersions) {
    const ExpectedVersions& c = GetParam();
    const int start = c.reverse ? 2 : 1;
    std::filesystem::remove_all(install);
    patchtest::WriteTree(install, Installed(start));
    Download(1);
    const std::string name = c.reverse ? pairs[1].reverseName : pairs[1].forwardName;
    EXPECT_EQ(ApplyBetween(name, c.from, c.to), c.expected);
    const int now = c.expected != kPatchApplied ? start : c.reverse ? 1 : 2;
    EXPECT_TRUE(InstallTree() == Installed(now));
}

INSTANTIATE_TEST_SUITE_P(JournalBinding, SecondEntryTest,
                         ::testing::Values(ExpectedVersions{"Exact", false, 1, 2, kPatchApplied},
                                           ExpectedVersions{"WrongFrom", false, 0, 2, kPatchWrongVersions},
                                           ExpectedVersions{"WrongTo", false, 1, 3, kPatchWrongVersions},
                                           ExpectedVersions{"ReverseOfferedAsTheUpgrade", true, 2, 3,
                                                            kPatchWrongVersions},
                                           ExpectedVersions{"ReverseAsTheStepDown", true, 2, 1, kPatchApplied}),
                         testsupport::CaseName());

// A journal names files to remove or put back; it may do so only to files that hold the content
// it recorded. Each case plants a journal of the phase in which the engine would undo, and the
// files as they stand. kGame and kNewGame stand for the game program of versions 1 and 2, which
// the fixture makes.
const char kGame[] = "<Game.EXE of version 1>";
const char kNewGame[] = "<Game.EXE of version 2>";

struct RecordedEntry {
    const char* path;
    bool hadTarget, hasNew;
    const char* before;  // null: no digest recorded
    const char* staged;
};

struct PlantedJournal {
    const char* name;
    RecordedEntry entry;
    Tree files;     // written over the installation at version 1 before the repair
    Tree expected;  // what the installation holds after it (over version 1); "" for a file gone
    bool setAside;  // the journal did not match and was set aside rather than removed
};
void PrintTo(const PlantedJournal& c, std::ostream* os) { *os << c.name; }

std::vector<PlantedJournal> PlantedJournals() {
    const std::string backup = patchlib::BackupName("Game.EXE");
    return {
        // A new file moved into place, then changed (or a record naming a file it never wrote).
        {"ChangedNewFileIsKept", {"Game.EXE", false, true, nullptr, "what the engine wrote"}, {}, {}, true},
        {"UnchangedNewFileIsRemoved",
         {"Extra.dat", false, true, nullptr, "new"},
         {{"Extra.dat", "new"}},
         {{"Extra.dat", ""}},
         false},
        // The target moved to its backup, the new content in its place.
        {"BackupWithTheBeforeContentIsRestored",
         {"Game.EXE", true, true, kGame, kNewGame},
         {{"Game.EXE", kNewGame}, {backup, kGame}},
         {},
         false},
        {"BackupWithAnotherContentIsNotRestored",
         {"Game.EXE", true, true, kGame, kNewGame},
         {{"Game.EXE", kNewGame}, {backup, "planted"}},
         {{"Game.EXE", kNewGame}, {backup, "planted"}},
         true},
        {"TargetChangedAfterTheSwapIsNotReplaced",
         {"Game.EXE", true, true, kGame, kNewGame},
         {{"Game.EXE", "changed by the player"}, {backup, kGame}},
         {{"Game.EXE", "changed by the player"}, {backup, kGame}},
         true},
    };
}

class RepairTest : public JournalBindingTest, public ::testing::WithParamInterface<PlantedJournal> {
protected:
    std::string Content(const std::string& text) const {
        if (text == kGame) return versions.at(1).at("Game.EXE");
        if (text == kNewGame) return versions.at(2).at("Game.EXE");
        return text;
    }
};

TEST_P(RepairTest, TouchesOnlyFilesWithTheRecordedContent) {
    const PlantedJournal& c = GetParam();
    for (const auto& file : c.files) WriteFile(install / file.first, Content(file.second));
    JournalEntry entry{c.entry.path, c.entry.hadTarget, c.entry.hasNew, {}, Sha(Content(c.entry.staged))};
    if (c.entry.before != nullptr) entry.before = Sha(Content(c.entry.before));
    Journal journal;
    journal.phase = JournalPhase::Swapping;
    journal.containerName = "absent.elp";
    journal.entries.push_back(entry);
    Plant(journal);
    std::string setAside;
    Tree tree = Repair(setAside);
    Tree expected = versions[1];
    for (const auto& file : c.expected) {
        if (file.second.empty()) expected.erase(file.first);
        else expected[file.first] = Content(file.second);
    }
    EXPECT_TRUE(tree == expected);
    EXPECT_EQ(!setAside.empty(), c.setAside);
}

INSTANTIATE_TEST_SUITE_P(JournalBinding, RepairTest, ::testing::ValuesIn(PlantedJournals()), testsupport::CaseName());

// A committed journal found on disk names backups to remove; only those holding the content it
// recorded go, although the call that committed it removes its own without reading them again.
TEST_F(JournalBindingTest, FinishRemovesOnlyBackupsWithTheRecordedContent) {
    const std::string game = versions[1]["Game.EXE"], newGame = versions[2]["Game.EXE"];
    const std::string backup = patchlib::BackupName("Game.EXE");
    const struct {
        const char* name;
        std::string backupHolds;
        bool kept;
    } cases[] = {{"Recorded", game, false}, {"Planted", "planted", true}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(install);
        patchtest::WriteTree(install, versions[1]);
        WriteFile(install / "Game.EXE", newGame);
        WriteFile(install / backup, c.backupHolds);
        Journal journal;
        journal.phase = JournalPhase::Committed;
        journal.containerName = "1to2.elp";  // not the one the repair is called with
        journal.entries.push_back({"Game.EXE", true, true, Sha(game), Sha(newGame)});
        Plant(journal);
        std::string setAside;
        Tree tree = Repair(setAside);
        EXPECT_EQ(tree.count(backup) == 1, c.kept) << c.name;
        EXPECT_EQ(!setAside.empty(), c.kept) << c.name;
        EXPECT_EQ(tree["Game.EXE"], newGame) << c.name;
    }
}

TEST_F(JournalBindingTest, JournalOfTheFormerLayoutIsSetAsideUntouched) {
    // "ELKJRNL1", swapping, one entry that had no target: the former repair deleted Game.EXE.
    std::string record(
        "ELKJRNL1\x02\x0a\x00"
        "absent.elp"
        "\x01\x00\x00\x00\x02\x08\x00"
        "Game.EXE"
        "\x00\x00\x00\x00",
        37);
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(record.data()), static_cast<uInt>(record.size()));
    for (int i = 0; i < 4; ++i) record += static_cast<char>(crc >> (8 * i));
    WriteFile(install / patchlib::kJournalName, record);
    std::string setAside;
    EXPECT_TRUE(Repair(setAside) == versions[1]);
    EXPECT_EQ(setAside, record);
    Download(1);
    EXPECT_EQ(ApplyBetween(pairs[1].forwardName, 1, 2), kPatchApplied);
}

}  // namespace
