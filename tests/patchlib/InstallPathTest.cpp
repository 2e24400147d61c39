/*
 * Runs a table of paths through IsSafeInstallPath, which must accept plain relative names with
 * forward slashes and refuse whatever Windows could resolve to another place, a device or another
 * name for a file.
 */
#include "patchlib/core/InstallPath.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallPath, OnlyPlainRelativeNamesInsideTheInstallation) {
    struct Case {
        const char* path;
        bool safe;
    };
    // Device names count in any case and with any extension, also with a superscript digit (B9 in
    // Latin-1, C2 B3 in UTF-8), but COM10 is an ordinary name. A tilde is refused before a digit,
    // as in 8.3 short names, which can stand for another file.
    const Case cases[] = {
        {"Game.EXE", true},
        {"Data/Maps/North.map", true},
        {"7to6.rtp", true},
        {"Sound/Horn 2.wav", true},
        {"", false},
        {"../outside.txt", false},
        {"Data/../../outside.txt", false},
        {"Data/./World.dat", false},
        {"/etc/passwd", false},
        {"C:/Windows/win.ini", false},
        {"C:win.ini", false},
        {"Data\\World.dat", false},
        {"Data//World.dat", false},
        {"Data/", false},
        {"Game.EXE.", false},
        {"Game.EXE ", false},
        {"Game.EXE:stream", false},
        {"Data/*.dat", false},
        {"NUL", false},
        {"nul.txt", false},
        {"Data/COM1.log", false},
        {"lpt9", false},
        {"CONOUT$", false},
        {"Console.txt", true},
        {"Line\nbreak", false},
        {"Patch.Jnl", false},
        {"patch.jnl.draft", false},
        {"Game.EXE.elknew", false},
        {"Data/World.dat.ELKOLD", false},
        {"CLOCK$", false},
        {"com0.rtp", false},
        {"LPT\xB9", false},
        {"com\xC2\xB3.txt", false},
        {"COM10", true},
        {"SECURI~1.CHK", false},
        {"Data/WORLD~2.DAT", false},
        {"Tilde~x.txt", true},
        {"Patch.Own", false},
        {"PATCH.OWN.DRAFT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(patchlib::IsSafeInstallPath(c.path), c.safe) << '"' << c.path << '"';
    // Only the length is wrong with this name.
    EXPECT_FALSE(patchlib::IsSafeInstallPath(std::string(241, 'a')));
}

}  // namespace
