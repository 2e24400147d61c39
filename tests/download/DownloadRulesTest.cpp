// The names a download refuses and what it may do with a file that is already there, over a
// made-up installation whose files are told apart by identity, as on disk.
#include "download/DownloadNames.h"
#include "download/DownloadRecord.h"
#include "download/DownloadTarget.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

using namespace download;

namespace {

// Shared by the name and target tests; the rows below expect elkpatch.exe and fixed names such as
// patchw32.dll to be judged program files in any letter case.
const std::vector<std::string> kProgramFiles = ProgramFileNames("elkpatch.exe");
// The rows ask for Game.exe and sound.PAK, spelled in another case than here, so a Listed verdict
// shows that case is ignored.
const std::vector<std::string> kListed = {"Game.EXE", "Data/World.dat", "Sound.pak"};

// Each row pins the one verdict a name gets. Where two could apply, the row also fixes which wins:
// patchw32.DLL is reported as ProgramFile although .dll alone, as in wintrust.dll, gives
// CodeExtension. A change in the order of the checks can therefore fail here even if the same
// names stay refused.
TEST(DownloadNames, RefusesWhatTheInstallationTrustsLoadsOrRuns) {
    struct Case {
        const char* name;
        NameVerdict verdict;
    };
    // Near misses mark the borders of the rules. 3to3.rtp is allowed and 2to1.rtp is not, so only
    // a falling version number makes a reverse patch. a.dll.rtp is allowed, since the last
    // extension decides. a~b.rtp is allowed while SECURI~1.CHK, shaped like a Windows short name,
    // is not. Windows drops a trailing dot or space when it opens a file, so "x.rtp." would reach
    // x.rtp under a spelling that compares as different.
    const Case cases[] = {
        {"100to101.rtp", NameVerdict::Allowed},
        {"101.Txt", NameVerdict::Allowed},
        {"Setup101.exe", NameVerdict::Allowed},
        {"Release.Txt", NameVerdict::Allowed},
        {"3to3.rtp", NameVerdict::Allowed},
        {"", NameVerdict::NotBare},
        {"..", NameVerdict::NotBare},
        {"sub\\x.rtp", NameVerdict::NotBare},
        {"sub/x.rtp", NameVerdict::NotBare},
        {"C:x.rtp", NameVerdict::NotBare},
        {"x.rtp:stream", NameVerdict::NotBare},
        {"elkpatch.exe", NameVerdict::ProgramFile},
        {"ELKPATCH.EXE", NameVerdict::ProgramFile},
        {"PATCHW32.dll", NameVerdict::ProgramFile},
        {"patchw32.DLL", NameVerdict::ProgramFile},
        {"Operator.Key", NameVerdict::ProgramFile},
        {"answer.key", NameVerdict::ProgramFile},
        {"Publishers.Txt", NameVerdict::ProgramFile},
        {"SECURITY.CHK", NameVerdict::ProgramFile},
        {"ServerList.Txt", NameVerdict::ProgramFile},
        {"version.txt", NameVerdict::ProgramFile},
        {"Patch.Jnl", NameVerdict::UnsafeSpelling},
        {"Patch.Jnl.draft", NameVerdict::UnsafeSpelling},
        {"patch.own", NameVerdict::UnsafeSpelling},
        {"Patch.Own.draft", NameVerdict::UnsafeSpelling},
        {"Game.EXE.elknew", NameVerdict::UnsafeSpelling},
        {"Game.exe", NameVerdict::Listed},
        {"sound.PAK", NameVerdict::Listed},
        {"2to1.rtp", NameVerdict::ReversePatch},
        {"101TO100.EXE", NameVerdict::ReversePatch},
        {"wintrust.dll", NameVerdict::CodeExtension},
        {"version.DLL", NameVerdict::CodeExtension},
        {"x.OCX", NameVerdict::CodeExtension},
        {"a.cpl", NameVerdict::CodeExtension},
        {"a.drv", NameVerdict::CodeExtension},
        {"a.sys", NameVerdict::CodeExtension},
        {"a.scr", NameVerdict::CodeExtension},
        {"a.com", NameVerdict::CodeExtension},
        {"a.bat", NameVerdict::CodeExtension},
        {"a.Cmd", NameVerdict::CodeExtension},
        {"a.pif", NameVerdict::CodeExtension},
        {"a.msi", NameVerdict::CodeExtension},
        {"a.msp", NameVerdict::CodeExtension},
        {"a.lnk", NameVerdict::CodeExtension},
        {"a.url", NameVerdict::CodeExtension},
        {"a.vbs", NameVerdict::CodeExtension},
        {"a.vbe", NameVerdict::CodeExtension},
        {"a.js", NameVerdict::CodeExtension},
        {"a.jse", NameVerdict::CodeExtension},
        {"a.wsf", NameVerdict::CodeExtension},
        {"a.ps1", NameVerdict::CodeExtension},
        {"a.hta", NameVerdict::CodeExtension},
        {"a.reg", NameVerdict::CodeExtension},
        {"a.dll.rtp", NameVerdict::Allowed},
        {"NUL.rtp", NameVerdict::UnsafeSpelling},
        {"nul", NameVerdict::UnsafeSpelling},
        {"CLOCK$", NameVerdict::UnsafeSpelling},
        {"COM0.rtp", NameVerdict::UnsafeSpelling},
        {"lpt9.txt", NameVerdict::UnsafeSpelling},
        {"COM\xB9.rtp", NameVerdict::UnsafeSpelling},
        {"LPT\xC2\xB2", NameVerdict::UnsafeSpelling},
        {"x.rtp.", NameVerdict::UnsafeSpelling},
        {"x.rtp ", NameVerdict::UnsafeSpelling},
        {"SECURI~1.CHK", NameVerdict::UnsafeSpelling},
        {"PATCHW~1.DLL", NameVerdict::UnsafeSpelling},
        {"a~b.rtp", NameVerdict::Allowed},
    };
    // The quotes in the failure text make the empty name and the trailing space visible.
    for (const Case& c : cases) EXPECT_EQ(JudgeName(c.name, kProgramFiles, kListed), c.verdict) << '"' << c.name << '"';
    // Kept out of the table because a const char* would end at the null and be judged as "a"; the
    // explicit length 7 carries the whole name.
    EXPECT_EQ(JudgeName(std::string("a\0b.rtp", 7), kProgramFiles, kListed), NameVerdict::NotBare);
}

TEST(DownloadRecord, KeepsWhatItReadsAndDropsWhatCouldNotHaveBeenADownload) {
    // Nine lines, of which three survive. Five are dropped: a version that is no number, a size of
    // 4294967296 (one more than 32 bits hold), a path, a name the rules refuse, and a line with no
    // name. The line for version 107 then displaces the first one, whose name differs only in
    // case. The line ends are mixed on purpose, and the last line has none.
    DownloadRecord record = DownloadRecord::Parse(
        "101 3000 100to101.rtp\r\n"
        "102 12 102.Txt\n"
        "x 12 bad.rtp\r\n"
        "103 4294967296 big.rtp\r\n"
        "104 5 sub/evil.rtp\r\n"
        "105 5 Patch.Jnl\r\n"
        "106 5\r\n"
        "107 9 100TO101.RTP\r\n"
        "108 7 with space.rtp");
    // An assertion that stops the test, since the lines below index the entries and would read
    // past the end of a shorter list.
    ASSERT_EQ(record.Entries().size(), 3u);
    // 102.Txt comes first because the displaced entry gives up its place: the survivor stands
    // where its later line stood.
    EXPECT_EQ(record.Entries()[0].name, "102.Txt");
    EXPECT_EQ(record.Entries()[1].name, "100TO101.RTP");  // the later line of one file wins
    EXPECT_EQ(record.Entries()[1].size, 9u);
    EXPECT_EQ(record.Entries()[1].version, 107u);
    // The name is everything after the second number, spaces included.
    EXPECT_EQ(record.Entries()[2].name, "with space.rtp");
    // Compares text with text: what Format writes must be read back without losing or reordering
    // an entry.
    DownloadRecord again = DownloadRecord::Parse(record.Format());
    EXPECT_EQ(again.Format(), record.Format());
    // Forget ignores case too. The second call fails although it uses the recorded spelling,
    // because the entry is already gone.
    EXPECT_TRUE(again.Forget("102.TXT"));
    EXPECT_FALSE(again.Forget("102.Txt"));
    EXPECT_EQ(again.Entries().size(), 2u);
}

// Names as Windows would open them: case folded, and aliases (a short name) that reach a file.
class FakeInstallation : public InstallationView {
public:
    // Two names added with the same index are one file, which is how the tests make aliases.
    void Add(const std::string& name, uint64_t index) { files_[Fold(name)] = index; }
    bool Identify(const std::string& name, FileIdentity& identity) const override {
        auto found = files_.find(Fold(name));
        if (found == files_.end()) return false;
        // The first part is the same for every file, so the index alone tells files apart.
        identity = {7, found->second};
        return true;
    }

private:
    static std::string Fold(std::string name) {
        // The cast to unsigned char matters: tolower is undefined for negative values, which a
        // plain char above 127 may have.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return name;
    }
    std::map<std::string, uint64_t> files_;
};

TEST(DownloadTarget, ChangesOnlyWhatTheDownloadOwns) {
    FakeInstallation installation;
    installation.Add("Game.EXE", 1);
    installation.Add("Security.Chk", 2);
    installation.Add("Release.Txt", 3);
    installation.Add("100to101.rtp", 4);  // recorded, partial
    installation.Add("Mine.Txt", 5);      // recorded plain file
    installation.Add("Foreign.rtp", 6);   // not recorded
    installation.Add("Foreign.exe", 7);
    installation.Add("Alias.Txt", 2);  // another name of Security.Chk
    installation.Add("Listed.Txt", 8);
    installation.Add("Hard.Txt", 8);  // another name of a listed file
    // Only these two names are recorded; everything else in the installation counts as not
    // downloaded.
    DownloadRecord record = DownloadRecord::Parse("101 3000 100to101.rtp\r\n101 10 Mine.Txt\r\n");
    ProtectedFiles protectedFiles{kProgramFiles, {"Game.EXE", "Listed.Txt"}};
    struct Case {
        const char* name;
        uint32_t size;
        uint32_t version;
        TargetAction action;
    };
    // Resume needs name, size and version all to match the record: 3000 and 101 resume
    // 100to101.rtp, while 4000 or version 102 starts it over. An existing file without a record is
    // refused if it is an .rtp or .exe, yet Release.Txt may be rewritten.
    const Case cases[] = {
        {"New.rtp", 3000, 101, TargetAction::Create},
        {"New.Txt", 3000, 101, TargetAction::Create},
        {"100to101.rtp", 3000, 101, TargetAction::Resume},
        {"100TO101.RTP", 3000, 101, TargetAction::Resume},
        {"100to101.rtp", 4000, 101, TargetAction::Rewrite},  // another announcement: ours, from 0
        {"100to101.rtp", 3000, 102, TargetAction::Rewrite},
        {"Mine.Txt", 10, 101, TargetAction::Rewrite},     // plain files are always fetched whole
        {"Release.Txt", 10, 101, TargetAction::Rewrite},  // an unprotected plain file
        {"Foreign.rtp", 3000, 101, TargetAction::Refuse},
        {"FOREIGN.rtp", 3000, 101, TargetAction::Refuse},
        {"Foreign.exe", 3000, 101, TargetAction::Refuse},
        {"Alias.Txt", 0, 101, TargetAction::Refuse},
        {"Hard.Txt", 0, 101, TargetAction::Refuse},
        {"Game.EXE", 0, 101, TargetAction::Refuse},
        {"Security.Chk", 0, 101, TargetAction::Refuse},
    };
    for (const Case& c : cases) {
        TargetDecision decision = DecideTarget(c.name, c.size, c.version, record, protectedFiles, installation);
        // Size and version are printed as well, because 100to101.rtp appears in several rows that
        // differ only there.
        EXPECT_EQ(decision.action, c.action) << c.name << " " << c.size << " " << c.version;
    }
    // The two refusals come about differently. Game.EXE fails on its name, whereas Alias.Txt has
    // an acceptable name and is refused because it shares index 2 with Security.Chk. The verdict
    // alone therefore does not permit a write; the action has to be read.
    EXPECT_EQ(DecideTarget("Game.EXE", 0, 101, record, protectedFiles, installation).verdict, NameVerdict::Listed);
    EXPECT_EQ(DecideTarget("Alias.Txt", 0, 101, record, protectedFiles, installation).verdict, NameVerdict::Allowed);
}

// A record that names a protected file (written by hand, or older than the file's listing) gives
// no right over it.
TEST(DownloadTarget, ARecordNeverOutranksTheProtectedNames) {
    FakeInstallation installation;
    installation.Add("Listed.rtp", 1);
    installation.Add("Other.rtp", 1);  // the same file under a name the record holds
    // Both entries match the size and version asked for below, so the record by itself would speak
    // for resuming.
    DownloadRecord record = DownloadRecord::Parse("101 5 Other.rtp\r\n101 5 Listed.rtp\r\n");
    ProtectedFiles protectedFiles{kProgramFiles, {"Listed.rtp"}};
    EXPECT_EQ(DecideTarget("Listed.rtp", 5, 101, record, protectedFiles, installation).action, TargetAction::Refuse);
    // Other.rtp is not on the list; only its index 1, shared with Listed.rtp, leads to the
    // refusal.
    EXPECT_EQ(DecideTarget("Other.rtp", 5, 101, record, protectedFiles, installation).action, TargetAction::Refuse);
}

}  // namespace
