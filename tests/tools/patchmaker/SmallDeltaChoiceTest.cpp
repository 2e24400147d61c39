// The patch maker's choice for small edited files: the small delta where the old file fits a
// dictionary and it is the smallest, the block delta beyond, both ways.
#include "PatchMaker.h"
#include "NewestFormats.h"
#include "TestTree.h"
#include "support/TempFolder.h"
#include "patchlib/core/ContainerReader.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/SmallDelta.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Appends whole lines such as "Armor7 = 1234" until size is reached, so the text can run past size
// by less than one line. The same seed gives the same text on each run.
std::string Records(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size)
        s += "Armor" + std::to_string(random() % 40) + " = " + std::to_string(random() % 10000) + "\r\n";
    return s;
}

// The first byte of each changed file's data: the delta's format, or the whole content's method.
std::map<std::string, uint8_t> Formats(const patchlib::Bytes& patch) {
    patchlib::MemoryInputFile container(patch.data(), patch.size());
    patchlib::PatchManifest manifest;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the map.
    EXPECT_EQ(patchlib::ReadManifest(container, manifest), kPatchApplied);
    std::map<std::string, uint8_t> formats;
    for (const patchlib::FileEntry& entry : manifest.entries)
        if (entry.op == patchlib::FileOp::Delta) formats[entry.path] = patch.at(entry.dataOffset);
    return formats;
}

TEST(SmallDeltaChoice, SmallEditedFilesGetTheSmallDeltaBothWays) {
    patchlib::SigningKey key;
    ASSERT_TRUE(key.Generate());
    const std::string operatorKey = patchlib::FormatOperatorKey(key.Public());
    const std::string small = Records(3000, 1), large = Records(200000, 2);
    std::string smallEdited = small, largeEdited = large;
    // Four bytes replace four, so the length stays the same, and Records never writes a dot, so
    // the edit is sure to change the text.
    smallEdited.replace(1200, 4, "77.5");
    largeEdited.replace(150000, 4, "77.5");
    testsupport::TempFolder folder("maker");
    // Both trees hold the same operator key, so the one signing key serves the forward and the
    // reverse patch.
    patchtest::WriteTree(folder.Path() / "old",
                         {{"Unit.ini", small}, {"World.tbl", large}, {kOperatorKeyFile, operatorKey}});
    patchtest::WriteTree(folder.Path() / "new",
                         {{"Unit.ini", smallEdited}, {"World.tbl", largeEdited}, {kOperatorKeyFile, operatorKey}});
    patchmaker::PatchPair pair =
        patchmaker::MakePatchPair((folder.Path() / "old").string(), (folder.Path() / "new").string(), 1, 2, key,
                                  patchtest::NewestFormats(folder.Path()));
    for (const patchlib::Bytes* patch : {&pair.forward, &pair.reverse}) {
        std::map<std::string, uint8_t> formats = Formats(*patch);
        // A file without a delta entry is missing from the map and reads as 0 here, so this also
        // fails if the file was carried in another way.
        EXPECT_EQ(formats["Unit.ini"], patchlib::kSmallDeltaFormat);
        EXPECT_EQ(formats["World.tbl"], patchlib::kDeltaFormat);
    }
}

}  // namespace
