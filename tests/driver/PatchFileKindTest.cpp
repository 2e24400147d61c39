/*
 * Checks KindOfPatchFile against a table of names: a final t or x gives a plain file, a final e a
 * program, and the other endings listed a library patch.
 */
#include "driver/PatchFileKind.h"

#include <gtest/gtest.h>

namespace {

TEST(PatchFileKind, LastCharacterDecidesWithoutRegardToCase) {
    struct Case {
        const char* name;
        PatchFileKind kind;
    };
    // "exe.tmp" and "text." contain deciding letters, but not in last place, so they count as
    // library patches.
    const Case cases[] = {
        {"Notes.txt", PatchFileKind::Plain},       {"NOTES.TXT", PatchFileKind::Plain},
        {"Maps.idx", PatchFileKind::Plain},        {"Maps.IDX", PatchFileKind::Plain},
        {"Setup12.exe", PatchFileKind::Program},   {"SETUP12.EXE", PatchFileKind::Program},
        {"7to8.rtp", PatchFileKind::LibraryPatch}, {"Update.pak", PatchFileKind::LibraryPatch},
        {"exe.tmp", PatchFileKind::LibraryPatch},  {"text.", PatchFileKind::LibraryPatch},
    };
    for (const Case& item : cases) EXPECT_EQ(KindOfPatchFile(item.name), item.kind) << item.name;
}

}  // namespace
