/*
 * Checks how addresses inside a 32-bit PE image are found through its relocation table and moved
 * to where their targets went. FakePe supplies the image; one test breaks it in single places, one
 * compares each moved pointer with a value worked out by hand, and the last compares piecewise
 * reads through RemappedOldFile with a copy remapped in one go. The two offset maps are shared,
 * and the tests edit copies of the image.
 */
#include "FakePe.h"
#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/PeLayout.h"
#include "patchlib/core/RemappedOldFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using patchlib::OffsetMap;
using patchtest::PutLe;

const std::string kImage = patchtest::FakePe(3).Link();
// Each pair is a start and the shift that holds from there to the next start; shifts do not add
// up. Relative to the code, 0x7000 stays, 0x9000 becomes 0x9040 and 0x20010 becomes 0x20008.
const OffsetMap kAddresses({{patchtest::kCodeAddress + 0x8000, 0x40}, {patchtest::kCodeAddress + 0x20000, -8}});
const OffsetMap kBranches({{0x9000, 0x40}});

// Gives two answers: `read` says whether the headers were accepted, the result whether the
// relocations were too. A bad table must clear only the second.
bool Relocated(const std::string& image, bool& read) {
    patchlib::MemoryInputFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    patchlib::PeLayout layout;
    read = layout.Read(file, false);
    return layout.HasAddresses();
}

// The relocation table read only where it is sound: anything else leaves the addresses alone.
TEST(PeLayout, ReadsRelocationsOnlyFromASoundTable) {
    // In PE32 the data directories start 96 bytes into the optional header, 8 bytes each, and
    // relocations are number 5: 0x98 + 96 + 40 = 0x120. The section table follows at 0x98 + 0xE0 =
    // 0x178.
    const size_t optional = 0x98, relocDirectory = optional + 96 + 5 * 8, sections = optional + 0xE0;
    struct Case {
        const char* name;
        std::function<std::string()> image;
        bool read, relocated;
    };
    // Returns a maker that edits a fresh copy of kImage, so no case sees the damage of another.
    auto edited = [](std::function<void(std::string&)> edit) {
        return [edit] {
            std::string image = kImage;
            edit(image);
            return image;
        };
    };
    uint32_t tableOffset = 0;
    // Reads the file offset of the second section, which holds the relocations: headers are 40
    // bytes long, with this field at byte 20, lowest byte first.
    for (int i = 0; i < 4; ++i) tableOffset |= uint32_t(uint8_t(kImage[sections + 40 + 20 + i])) << (8 * i);
    const Case cases[] = {
        {"Sound", [] { return kImage; }, true, true},
        {"CutInTheSectionTable", [] { return kImage.substr(0, sections + 50); }, false, false},
        {"CutInTheTable", [] { return kImage.substr(0, kImage.size() - 3); }, true, false},
        {"Pe32PlusNotTaken", edited([](std::string& s) { PutLe(s, optional, 0x20B, 2); }), false, false},
        {"NoTable", edited([&](std::string& s) { PutLe(s, relocDirectory + 4, 0); }), true, false},
        {"TableOutsideTheSections", edited([&](std::string& s) { PutLe(s, relocDirectory, 0x7FFF0000); }), true, false},
        {"BlockOfOddSize", edited([&](std::string& s) { PutLe(s, tableOffset + 4, 11); }), true, false},
        {"BlockPastTheTable", edited([&](std::string& s) { PutLe(s, tableOffset + 4, 0x7FFFFFF0); }), true, false},
        {"OverlappingWords", edited([&](std::string& s) { PutLe(s, tableOffset + 10, (3u << 12) | 0x12, 2); }), true,
         false},
        {"WordOutsideTheSections", edited([&](std::string& s) { PutLe(s, tableOffset, 0x7FFF0000); }), true, false},
    };
    for (const Case& c : cases) {
        bool read;
        bool relocated = Relocated(c.image(), read);
        EXPECT_EQ(read, c.read) << c.name;
        EXPECT_EQ(relocated, c.relocated) << c.name;
    }
}

TEST(PeLayout, PointsAddressesWhereTheirTargetsWent) {
    patchtest::FakePe pe(4);
    std::string image = pe.Link();
    patchlib::MemoryInputFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    patchlib::PeLayout layout;
    ASSERT_TRUE(layout.Read(file));
    std::string remapped = image;
    layout.RemapAddresses(reinterpret_cast<uint8_t*>(&remapped[0]), 0, remapped.size(), kAddresses);
    for (size_t i = 0; i < pe.pointers.size(); ++i) {
        // The expected shift is worked out here without OffsetMap, so a mistake in the map's
        // lookup cannot cancel itself out.
        uint32_t target = pe.targets[i], moved = target >= 0x20000  ? target - 8
                                                 : target >= 0x8000 ? target + 0x40
                                                                    : target;
        uint32_t got = 0;
        for (int k = 3; k >= 0; --k) got = got << 8 | uint8_t(remapped[patchtest::kCodeOffset + pe.pointers[i] + k]);
        ASSERT_EQ(got, patchtest::kImageBase + patchtest::kCodeAddress + moved) << i;
    }
}

// Read anywhere, the decoder's view of the old file is the patch maker's: addresses remapped,
// then branches, over the whole file at once; words across block boundaries included.
TEST(PeLayout, OldFileReadAnywhereAsRemappedWhole) {
    std::string image = kImage;
    for (uint32_t edge : {0x10000u, 0x20000u})
        for (uint32_t back = 1; back <= 3; ++back) PutLe(image, edge - back - 40, 0x0000E8E8u);  // branches near edges
    patchlib::MemoryInputFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    patchlib::PeLayout layout;
    ASSERT_TRUE(layout.Read(file));
    std::string whole = image;
    layout.RemapAddresses(reinterpret_cast<uint8_t*>(&whole[0]), 0, whole.size(), kAddresses);
    patchlib::RemapBranches(reinterpret_cast<uint8_t*>(&whole[0]), 0, 0, whole.size(), whole.size(), kBranches);
    patchlib::RemappedOldFile old(file, kBranches, kAddresses);
    ASSERT_TRUE(old.Scan());
    // The fixed seed repeats the same reads in each run.
    std::mt19937 random(8);
    for (int i = 0; i < 300; ++i) {
        // The first 40 reads are 40 bytes long and start from 20 before to 19 after a multiple of
        // 0x10000; i = 0 covers 0xFFEC to 0x10013. The image must reach past 0x30012, or the
        // subtraction below would wrap.
        size_t at = i < 40 ? 0x10000 * (1 + i % 3) - 20 + i : random() % image.size();
        size_t n = std::min<size_t>(i < 40 ? 40 : random() % 100000, image.size() - at);
        std::string got(n, '\0');
        ASSERT_TRUE(old.ReadAt(at, &got[0], n));
        ASSERT_TRUE(got == whole.substr(at, n)) << "at " << at << ", " << n << " bytes";
    }
}

}  // namespace
