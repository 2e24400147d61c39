// The portable pieces of the launch sequence: the hidden word, Security.Chk records, Version.Txt,
// the launcher's folder and the fitting of message texts to their arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launch/HiddenWord.h"
#include "launch/InstallationList.h"
#include "launch/LauncherFolder.h"
#include "launch/LeadingNumber.h"
#include "texts/MessageTemplate.h"
#include "support/TempFolder.h"
#include "launch/VersionFile.h"

namespace {

using testsupport::TempFolder;

// The match is byte for byte over the whole text: a trailing blank or tab, other letter case, a
// doubled space or surrounding quotes each turn it down.
TEST(HiddenWord, OnlyTheExactWholeText) {
    EXPECT_TRUE(IsHiddenWord("Quill Ferd"));
    for (const char* other :
         {"Quill Ferd ", "quill ferd", "Quill  Ferd", "Quill Ferd\t", "\"Quill Ferd\"", "", "Quill"}) {
        EXPECT_FALSE(IsHiddenWord(other)) << '[' << other << ']';
    }
    // A null pointer is a valid argument and answers false.
    EXPECT_FALSE(IsHiddenWord(nullptr));
}

// Leading blanks and tabs are skipped, one sign is taken, and digits count up to the first other
// character. The result is kept modulo 2^32: 4294967297 - 4294967296 gives 1, and -1 gives
// 0xFFFFFFFF. Without a digit right after the blanks and sign, as in "- 5", the result is 0.
TEST(LeadingNumber, TakesTheNumberAtTheStart) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1234\r\n", 1234},
        {"  42 bytes\r\n", 42},
        {"\t9", 9},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"-1", 0xFFFFFFFFu},
        {"4294967297", 1},
        {"3000000000\r\n", 3000000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, LeadingNumber(c.text)) << c.text;
}

// One answer of ReadRecord. Name and size carry data only when next is Record; the closing entry
// has "" and 0.
struct Record {
    InstallationList::Next next;
    std::string name;
    uint32_t size;
};

// Reads until ReadRecord answers something other than Record and appends that answer too, so each
// result ends with exactly one End or EndOfFile entry.
std::vector<Record> ReadAll(const std::string& bytes) {
    TempFolder folder;
    // Binary mode matters: a text-mode stream on Windows would turn CR LF into LF, and the name
    // line would then lose a real character.
    std::FILE* file = std::fopen(folder.Write("Security.Chk", bytes).c_str(), "rb");
    InstallationList list(file);
    std::vector<Record> records;
    for (;;) {
        const InstallationList::Next next = list.ReadRecord();
        if (next != InstallationList::Next::Record) {
            records.push_back({next, "", 0});
            break;
        }
        records.push_back({next, list.Name(), list.ExpectedSize()});
    }
    std::fclose(file);
    return records;
}

void ExpectRecords(const std::string& bytes, const std::vector<Record>& expected) {
    // The sizes are asserted first because the loop below uses one index for both lists.
    const std::vector<Record> records = ReadAll(bytes);
    ASSERT_EQ(expected.size(), records.size()) << bytes;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(expected[i].next, records[i].next) << bytes << " record " << i;
        EXPECT_EQ(expected[i].name, records[i].name) << bytes << " record " << i;
        EXPECT_EQ(expected[i].size, records[i].size) << bytes << " record " << i;
    }
}

constexpr auto kRecord = InstallationList::Next::Record;
constexpr auto kEnd = InstallationList::Next::End;
constexpr auto kEndOfFile = InstallationList::Next::EndOfFile;

TEST(InstallationList, RecordsUpToEnd) {
    ExpectRecords("END\r\n", {{kEnd, "", 0}});
    // Size lines go through the leading number rule, so "7 bytes" counts as 7. Reading stops at
    // END, so the line after it never becomes a record.
    ExpectRecords("Game.EXE\r\n1024\r\nData\\Map.dat\r\n7 bytes\r\nEND\r\nignored\r\n",
                  {{kRecord, "Game.EXE", 1024}, {kRecord, "Data\\Map.dat", 7}, {kEnd, "", 0}});
}

// The two characters are cut without a check that they are CR LF. "Game.EXE\n" therefore loses its
// last E along with the LF, and a bare "\n" gives an empty name that still counts as a record.
TEST(InstallationList, NameLineLosesItsLastTwoCharacters) {
    ExpectRecords("Game.EXE\n5\r\nEND\r\n", {{kRecord, "Game.EX", 5}, {kEnd, "", 0}});
    ExpectRecords("\n5\r\nEND\r\n", {{kRecord, "", 5}, {kEnd, "", 0}});
    // END must match exactly: "end" and "END " are ordinary names, each followed by its own size
    // line.
    ExpectRecords("end\r\n1\r\nEND \r\n1\r\nEND\r\n", {{kRecord, "end", 1}, {kRecord, "END ", 1}, {kEnd, "", 0}});
}

// A record needs both of its lines. A name whose size line is missing is dropped and reported as
// EndOfFile.
TEST(InstallationList, StopsAtEndOfFileWithoutEnd) {
    ExpectRecords("", {{kEndOfFile, "", 0}});
    ExpectRecords("Game.EXE\r\n5\r\n", {{kRecord, "Game.EXE", 5}, {kEndOfFile, "", 0}});
    ExpectRecords("Game.EXE\r\n", {{kEndOfFile, "", 0}});
    ExpectRecords("Game.EXE\r\n5\r\nGame", {{kRecord, "Game.EXE", 5}, {kEndOfFile, "", 0}});
}

// END is recognised even when the file stops before its full line end. Cutting two characters
// blindly would leave "E" here and miss it.
TEST(InstallationList, EndWithoutItsLineEndStillEnds) {
    ExpectRecords("Game.EXE\r\n5\r\nEND", {{kRecord, "Game.EXE", 5}, {kEnd, "", 0}});
    ExpectRecords("END\r", {{kEnd, "", 0}});
}

// SizeLine hands back the raw text with its blanks, note and line end, while ExpectedSize gives
// the number parsed from the same line.
TEST(InstallationList, SizeLineIsKeptAsRead) {
    TempFolder folder;
    std::FILE* file = std::fopen(folder.Write("Security.Chk", "a\r\n 12 ; note\r\nEND\r\n").c_str(), "rb");
    InstallationList list(file);
    ASSERT_EQ(kRecord, list.ReadRecord());
    EXPECT_STREQ(" 12 ; note\r\n", list.SizeLine());
    EXPECT_EQ(12u, list.ExpectedSize());
    std::fclose(file);
}

// Only eight characters count, so "123456789" is read as 12345678. A first line without a number
// still succeeds, with version 0.
TEST(VersionFile, LeadingNumberOfTheFirstEightCharacters) {
    const struct {
        const char* bytes;
        uint32_t version;
    } cases[] = {{"1234\r\n", 1234}, {"123456789\r\n", 12345678}, {"  7\r\n8\r\n", 7}, {"v12\r\n", 0}};
    for (const auto& c : cases) {
        TempFolder folder;
        // No case expects 99, so a call that returns true without storing a version is caught.
        uint32_t version = 99;
        EXPECT_TRUE(ReadVersionFile(folder.Write("Version.Txt", c.bytes).c_str(), version)) << c.bytes;
        EXPECT_EQ(c.version, version) << c.bytes;
    }
}

// A missing file and an empty one both answer false, and the caller's earlier value must survive.
TEST(VersionFile, MissingOrEmptyLeavesTheVersionAlone) {
    TempFolder folder;
    uint32_t version = 99;
    EXPECT_FALSE(ReadVersionFile(folder.PathOf("Version.Txt").c_str(), version));
    EXPECT_FALSE(ReadVersionFile(folder.Write("Version.Txt", "").c_str(), version));
    EXPECT_EQ(99u, version);
}

// The backslash goes too, so a file in the drive's root leaves "C:" with nothing after it. A path
// without a backslash becomes empty.
TEST(LauncherFolder, CutsAtTheLastBackslash) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {{"C:\\Games\\Eldmark\\elkpatch.exe", "C:\\Games\\Eldmark"},
                 {"C:\\elkpatch.exe", "C:"},
                 {"\\elkpatch.exe", ""},
                 {"elkpatch.exe", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        std::string path = c.path;
        // The cut is made in place, so it needs a writable copy. The string's own length does not
        // change, which is why the result is compared as a C string.
        CutToFolder(path.data());
        EXPECT_STREQ(c.folder, path.c_str()) << c.path;
    }
}

// Each letter in kinds stands for one argument in order: s for text, n for a number. A conversion
// that does not fit has its percent sign doubled, so it prints as plain text. It uses up no
// argument: in "%d of %s" with "sn", %d is turned down by the s, and %s then takes that same s.
// Conversions beyond the last argument are doubled too.
TEST(MessageTemplate, ConversionsMustFitTheArguments) {
    const struct {
        const char* text;
        const char* kinds;
        const char* fitted;
    } cases[] = {
        {"%s: %s is %u bytes, expected %s", "ssns", "%s: %s is %u bytes, expected %s"},
        {"%s cannot be opened.", "s", "%s cannot be opened."},
        {"%s: %s is %u bytes", "s", "%s: %%s is %%u bytes"},
        {"%d of %s", "sn", "%%d of %s"},
        {"%-20.5s|%08lu|%hs", "sns", "%-20.5s|%08lu|%hs"},
        {"100%% %S %ls %I64d %p %n %", "ssss", "100%% %%S %%ls %%I64d %%p %%n %%"},
        {"no conversions", "ssns", "no conversions"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fitted, FitToArguments(c.text, c.kinds)) << c.text;
}

}  // namespace
