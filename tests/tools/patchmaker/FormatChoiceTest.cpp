// The patch maker writes each patch in the formats that the PATCHW32.dll which will apply it
// states (or, stating none, the formats of its time), and the patch then applies with only those:
// the forward patch follows the old release's library, the reverse patch the new one's.
#include "FakePe.h"
#include "PatchMaker.h"
#include "StandInLibrary.h"
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/FormatStatement.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/PosixFileSystem.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using patchtest::Tree;

// The seed is the old program's, so old and new differ by the two insertions, 0x40 and 0x10 long,
// and by what linking makes of them.
std::string Relinked(uint32_t seed, bool wide) {
    patchtest::FakePe pe(seed, 0x30000, wide);
    pe.Insert(0x9000, 0x40, seed + 1);
    pe.Insert(0x21000, 0x10, seed + 2);
    return pe.Link();
}

std::string Records(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    // Whole lines are added until `size` is reached, so the text may run a little past it.
    while (s.size() < size)
        s += "Helm" + std::to_string(random() % 40) + " = " + std::to_string(random() % 10000) + "\r\n";
    return s;
}

// The container's format and those of its deltas: all a reader must know to apply it.
struct UsedFormats {
    uint32_t container = 0;
    std::set<uint8_t> deltas;
};

// Reads the formats back from the patch's own bytes, so the test does not rest on what the maker
// reports.
UsedFormats Used(const patchlib::Bytes& patch) {
    UsedFormats used;
    // The container format is the little-endian number in bytes 8 to 11: 2, 0, 0, 0 gives 2. The
    // cast keeps a high top byte from being shifted into the sign of an int.
    used.container = patch.at(8) | patch.at(9) << 8 | patch.at(10) << 16 | uint32_t(patch.at(11)) << 24;
    patchlib::MemoryInputFile container(patch.data(), patch.size());
    patchlib::PatchManifest manifest;
    EXPECT_EQ(patchlib::ReadManifest(container, manifest), kPatchApplied);
    // A delta's data begins with a byte that names its format; other kinds of entry are passed
    // over.
    for (const patchlib::FileEntry& entry : manifest.entries)
        if (entry.op == patchlib::FileOp::Delta) used.deltas.insert(patch.at(entry.dataOffset));
    return used;
}

void ExpectOnly(const UsedFormats& used, const patchlib::KnownFormats& known, const std::string& what) {
    EXPECT_TRUE(known.KnowsContainer(used.container)) << what << ": container " << used.container;
    // The int cast prints a number, where a uint8_t would go out as a character.
    for (uint8_t delta : used.deltas) EXPECT_TRUE(known.KnowsDelta(delta)) << what << ": delta " << int(delta);
}

// For each kind of old library this makes a pair of patches, compares the formats found in them
// with what the library knows, and applies the forward patch with PatchEngine to a copy of the old
// release.
TEST(FormatChoice, EachPatchHoldsOnlyWhatTheLibraryApplyingItDecodes) {
    patchlib::SigningKey key;
    ASSERT_TRUE(key.Generate());
    const std::string operatorKey = patchlib::FormatOperatorKey(key.Public());
    const std::string small = Records(3000, 1), data = patchtest::RandomBytes(300000, 2);
    std::string smallEdited = small, dataEdited = data;
    // A dot occurs nowhere in what Records writes, so this is a true change; at the same length,
    // the lines after it stay in place.
    smallEdited.replace(1200, 4, "77.5");
    dataEdited.replace(150000, 64, std::string(64, 'x'));
    const Tree from = {{"Game.exe", patchtest::FakePe(3).Link()},
                       {"Game64.exe", patchtest::FakePe(4, 0x30000, true).Link()},
                       {"Unit.ini", small},
                       {"World.dat", data},
                       {kOperatorKeyFile, operatorKey}};
    const Tree to = {{"Game.exe", Relinked(3, false)},
                     {"Game64.exe", Relinked(4, true)},
                     {"Unit.ini", smallEdited},
                     {"World.dat", dataEdited},
                     {kOperatorKeyFile, operatorKey}};
    struct Case {
        const char* name;
        std::string statement;  // of the old release's library; empty: it states none
        patchlib::KnownFormats known;
    };
    // Bit n of a mask stands for format n: 0b110 is containers 1 and 2, and 1u << 1 | 1u << 4 is
    // deltas 1 and 4.
    const Case cases[] = {
        {"StatesNone", "", patchlib::kUnstatedFormats},
        {"BlockDeltaOnly", "ELK patch formats: container 1; delta 1", {1u << 1, 1u << 1}},
        {"SmallDeltaWithoutExecutable", "ELK patch formats: container 1-2; delta 1,4", {0b110, 1u << 1 | 1u << 4}},
        {"Newest", patchlib::kFormatStatement, patchlib::StatedFormats()},
    };
    for (const Case& c : cases) {
        testsupport::TempFolder work("format-choice");
        patchtest::WriteTree(work.Path() / "old", from);
        patchtest::WriteTree(work.Path() / "new", to);
        patchtest::WriteStandInLibrary(work.Path() / "old" / "PATCHW32.dll", c.statement);
        // The new release's library states the newest formats in all cases, so the limits on the
        // reverse patch stay the same while those on the forward patch vary.
        patchtest::WriteStandInLibrary(work.Path() / "new" / "PATCHW32.dll", patchlib::kFormatStatement);
        const patchmaker::PatchPair pair =
            patchmaker::MakePatchPair((work.Path() / "old").string(), (work.Path() / "new").string(), 1, 2, key);
        const UsedFormats forward = Used(pair.forward), reverse = Used(pair.reverse);
        ExpectOnly(forward, c.known, std::string(c.name) + " forward");
        ExpectOnly(reverse, patchlib::StatedFormats(), std::string(c.name) + " reverse");
        // Container 2 is expected wherever the old library knows it, so falling back to container
        // 1 without need would fail here.
        EXPECT_EQ(forward.container, c.known.KnowsContainer(2) ? 2u : 1u) << c.name;
        EXPECT_NE(pair.forwardFormats.find((work.Path() / "old" / "PATCHW32.dll").string()), std::string::npos)
            << c.name;
        EXPECT_NE(pair.reverseFormats.find((work.Path() / "new" / "PATCHW32.dll").string()), std::string::npos)
            << c.name;
        // The newest library takes the executable and the small deltas: the limits above bite.
        EXPECT_EQ(reverse.deltas.count(patchlib::kSmallDeltaFormat), 1u) << c.name;
        EXPECT_TRUE(reverse.deltas.count(patchlib::kExecutableDeltaFormat) ||
                    reverse.deltas.count(patchlib::kExtendedExecutableDeltaFormat))
            << c.name;

        // The library is part of each release, and the patch brings the new one when it differs.
        patchtest::WriteTree(work.Path() / "install", patchtest::ReadTree(work.Path() / "old"));
        // Apply takes the patch's name below the installation folder, so the patch must lie there
        // before the engine runs.
        patchtest::WriteFile(work.Path() / "install" / pair.forwardName,
                             std::string(pair.forward.begin(), pair.forward.end()));
        patchlib::PosixFileSystem fs((work.Path() / "install").string());
        patchlib::OpenSslCrypto crypto;
        ASSERT_EQ(patchlib::PatchEngine(fs, crypto).Apply(pair.forwardName), kPatchApplied) << c.name;
        Tree installed = patchtest::ReadTree(work.Path() / "install");
        // A patch file left in the folder belongs to neither release, so both names go before the
        // comparison.
        installed.erase(pair.forwardName);
        installed.erase(pair.reverseName);
        EXPECT_EQ(installed, patchtest::ReadTree(work.Path() / "new")) << c.name;
    }
}

}  // namespace
