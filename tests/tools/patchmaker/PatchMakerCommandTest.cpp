// elk_patchmaker as the operator runs it: each mistake that would strand players is refused
// with the file and the reason, and nothing is written; what it does write it reports.
#include "StandInLibrary.h"
#include "TestTree.h"
#include "patchlib/core/FormatStatement.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <functional>

namespace {

namespace fs = std::filesystem;
using patchtest::ReadFile;
using patchtest::WriteFile;

struct Outcome {
    // Stays -1 when the maker did not exit by itself, such as after a signal, so a crash cannot
    // pass for a refusal, which is 1.
    int exitCode = -1;
    std::string output;
};

// Runs the maker through a shell and waits for it. Its error stream is joined to the output, so
// tests find refusals and reports in one string; leak detection is off, so a leak report cannot
// change the exit code.
Outcome RunMaker(const std::string& arguments) {
    Outcome outcome;
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + ELK_PATCH_MAKER + "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads to the end before pclose: closing the pipe early would lose output and could stop the
    // maker with SIGPIPE.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// One entry of Security.Chk: the file's name on one line and its size in bytes on the next, such
// as Data\World.dat and 4017.
std::string Listed(const std::string& name, size_t size) { return name + "\r\n" + std::to_string(size) + "\r\n"; }

// An operator's desk: a key, releases 1 and 2 (Data/World.dat changed, Old.Txt deleted,
// Data/New.dat added), a patch folder with an index that serves 1 already.
struct Desk {
    Desk() {
        // gtest's ASSERT macros return from the function they stand in, which a constructor does
        // not allow, so the checks here are EXPECTs and the body goes on after a failure.
        EXPECT_EQ(RunMaker("keygen --private " + Path("operator.pem") + " --public " + Path("Operator.Key")).exitCode,
                  0);
        const std::string key = ReadFile(Path("Operator.Key"));
        world1 = patchtest::RandomBytes(5000, 1);
        // 4000 bytes kept and 17 added make 4017, the size that release 2 lists and that the
        // ListedSizeWrong case looks for in the refusal.
        world2 = world1.substr(0, 4000) + "the northern pass";
        Release(1, {{"Data/World.dat", world1}, {"Old.Txt", "gone in 2"}, {"Operator.Key", key}}, "");
        Release(2, {{"Data/World.dat", world2}, {"Data/New.dat", "new in 2"}, {"Operator.Key", key}},
                Listed("Data\\World.dat", world2.size()));
        // An index line holds the version served, the file and the version it leads to. The line
        // for 7 must survive what the maker adds.
        WriteFile(Path("patches/index.txt"), "# served\n7 News.Txt 8\n");
        WriteFile(Path("patches/News.Txt"), "the news of 8");
    }

    // Adds to `files` what the maker asks of a release: its number, the installation list closed
    // by END, and a library that states its formats. The refusal cases then break one of these at
    // a time.
    void Release(int n, patchtest::Tree files, const std::string& listed) {
        files["Version.Txt"] = std::to_string(n) + "\r\n";
        files["Security.Chk"] = listed + "END\r\n";
        patchtest::WriteTree(Path("v" + std::to_string(n)), files);
        patchtest::WriteStandInLibrary(Path("v" + std::to_string(n) + "/PATCHW32.dll"), patchlib::kFormatStatement);
    }

    std::string Path(const std::string& name) const { return (work.Path() / name).string(); }

    // --index stays last, because tests cut the arguments at " --index" to leave it out or to put
    // another in its place.
    std::string MakeArguments() const {
        return "make --old " + Path("v1") + " --new " + Path("v2") + " --from 1 --to 2 --key " + Path("operator.pem") +
               " --out " + Path("patches") + " --index " + Path("patches/index.txt");
    }

    // A program signed by a test publisher (listed in publishers.txt), and the same unsigned.
    void SignPrograms() {
        EXPECT_EQ(RunMaker("test-cert --out " + Path("certs")).exitCode, 0);
        // The signed sample is stripped first, which gives the unsigned Setup2.exe; the maker then
        // signs that with the test publisher's certificate into a folder of its own.
        EXPECT_EQ(std::system(("osslsigncode remove-signature -in '" + std::string(ELK_SIGNED_TINY) + "' -out " +
                               Path("Setup2.exe") + " >/dev/null")
                                  .c_str()),
                  0);
        fs::create_directories(Path("signed"));
        EXPECT_EQ(RunMaker("sign-program --in " + Path("Setup2.exe") + " --out " + Path("signed/Setup2.exe") +
                           " --cert " + Path("certs/Publisher.pem") + " --key " + Path("certs/Publisher.key"))
                      .exitCode,
                  0);
        WriteFile(Path("publishers.txt"), RunMaker("thumbprint --cert " + Path("certs/Publisher.pem")).output);
    }

    // Member initialisers run before the constructor's body, so Path works from its first line
    // although `work` is declared down here.
    testsupport::TempFolder work{"maker-command"};
    std::string world1, world2;
};

// Lets a test body use Desk's members directly, with a new desk for each test. The refusal test
// makes its own desks, one per case.
class MakerDesk : public ::testing::Test, public Desk {};

TEST(MakerCommand, RefusesWhatWouldStrandPlayersAndWritesNothing) {
    struct Case {
        const char* name;
        // Breaks something on a desk that is otherwise in order; null where the arguments alone
        // are at fault.
        std::function<void(Desk&)> mistake;
        // A word in capitals stands for a command line that the loop builds, since the paths are
        // unknown until the case's desk exists.
        std::string arguments;  // empty: the make of 1 to 2
        const char* reason;
    };
    const Case cases[] = {
        {"OldWithoutKey", [](Desk& d) { fs::remove(d.Path("v1/Operator.Key")); }, "", "v1/Operator.Key: missing"},
        {"NewWithoutKey", [](Desk& d) { fs::remove(d.Path("v2/Operator.Key")); }, "",
         "new installation has no Operator.Key"},
        {"NewWithAnotherKey",
         [](Desk& d) {
             // Replaces release 2's public key with one from a new pair, while operator.pem stays
             // as it was. The ASSERT leaves this lambda on failure, not the test.
             ASSERT_EQ(
                 RunMaker("keygen --private " + d.Path("o.pem") + " --public " + d.Path("v2/Operator.Key") + " --force")
                     .exitCode,
                 0);
         },
         "", "another key"},
        {"OldVersionFileAhead", [](Desk& d) { WriteFile(d.Path("v1/Version.Txt"), "2\r\n"); }, "",
         "v1/Version.Txt holds 2, not 1"},
        {"NewVersionFileBehind", [](Desk& d) { WriteFile(d.Path("v2/Version.Txt"), "1\r\n"); }, "",
         "v2/Version.Txt holds 1, not 2"},
        {"NoVersionFile", [](Desk& d) { fs::remove(d.Path("v2/Version.Txt")); }, "", "v2/Version.Txt: missing"},
        {"SwappedFolders", nullptr, "SWAP", "v1/Version.Txt holds 1, not 2"},
        {"NoInstallationList", [](Desk& d) { fs::remove(d.Path("v2/Security.Chk")); }, "", "Security.Chk: missing"},
        {"ListedFileMissing", [](Desk& d) { WriteFile(d.Path("v2/Security.Chk"), Listed("Game.EXE", 5) + "END\r\n"); },
         "", "lists Game.EXE, which the new installation does not hold"},
        {"ListedSizeWrong",
         [](Desk& d) {
             // One more than the real size: the list says 4018 and the file has 4017.
             WriteFile(d.Path("v2/Security.Chk"), Listed("Data\\World.dat", d.world2.size() + 1) + "END\r\n");
         },
         "", "but it has 4017"},
        {"ListWithoutEnd",
         [](Desk& d) { WriteFile(d.Path("v2/Security.Chk"), Listed("Data\\World.dat", d.world2.size())); }, "",
         "ends without a line \"END\""},
        {"KeyFileMissing", [](Desk& d) { fs::remove(d.Path("operator.pem")); }, "", "operator.pem: missing"},
        {"KeyFileNotAKey", [](Desk& d) { WriteFile(d.Path("operator.pem"), "not a key"); }, "",
         "not a P-256 private key"},
        {"IndexCannotBeWritten", nullptr, "NOINDEX", "cannot write /nonexistent-elk/index.txt.part"},
        {"PlainNameServedToAnotherRelease", [](Desk& d) { WriteFile(d.Path("News.Txt"), "other news"); }, "PLAIN",
         "serves another News.Txt to version 7"},
        {"KeyExists", nullptr, "KEYGEN", "operator.pem exists"},
        {"OldWithoutLibrary", [](Desk& d) { fs::remove(d.Path("v1/PATCHW32.dll")); }, "", "v1 holds no PATCHW32.dll"},
        {"NewWithoutLibrary", [](Desk& d) { fs::remove(d.Path("v2/PATCHW32.dll")); }, "", "v2 holds no PATCHW32.dll"},
        {"LibraryStatementGarbled",
         [](Desk& d) {
             // The range "9-" has no end, so a statement is there but cannot be read. A library
             // that states nothing is a different case and is accepted.
             patchtest::WriteStandInLibrary(d.Path("v1/PATCHW32.dll"), "ELK patch formats: container 1-2; delta 9-");
         },
         "", "v1/PATCHW32.dll: its statement of the patch formats it decodes cannot be read"},
        {"LibraryKnowsNoContainer",
         [](Desk& d) {
             // This statement can be read, and delta 1 is a format the maker writes, so container
             // 5 is what must cause the refusal.
             patchtest::WriteStandInLibrary(d.Path("v2/PATCHW32.dll"), "ELK patch formats: container 5; delta 1");
         },
         "", "decodes no container format this maker writes"},
        {"FormatsOfMissingFile", nullptr, "FORMATSOF", "nowhere.dll: missing"},
    };
    for (const Case& c : cases) {
        Desk d;
        if (c.mistake) c.mistake(d);
        std::string arguments = c.arguments.empty() ? d.MakeArguments() : c.arguments;
        // The folders are exchanged while the versions stay, so --new names v1, which holds 1
        // where --to says 2.
        if (c.arguments == "SWAP")
            arguments = "make --old " + d.Path("v2") + " --new " + d.Path("v1") + " --from 1 --to 2 --key " +
                        d.Path("operator.pem") + " --out " + d.Path("patches");
        if (c.arguments == "NOINDEX")
            arguments =
                d.MakeArguments().substr(0, d.MakeArguments().find(" --index")) + " --index /nonexistent-elk/index.txt";
        if (c.arguments == "PLAIN")
            arguments = "plain --file " + d.Path("News.Txt") + " --from 1 --to 2 --out " + d.Path("patches") +
                        " --index " + d.Path("patches/index.txt");
        if (c.arguments == "FORMATSOF") arguments = d.MakeArguments() + " --formats-of " + d.Path("nowhere.dll");
        if (c.arguments == "KEYGEN")
            arguments = "keygen --private " + d.Path("operator.pem") + " --public " + d.Path("Operator.Key");
        // Taken after the mistake and before the run, so the comparison below shows what the maker
        // did. It covers the whole desk: index, keys and both releases.
        const patchtest::Tree before = patchtest::ReadTree(d.work.Path());
        Outcome outcome = RunMaker(arguments);
        EXPECT_EQ(outcome.exitCode, 1) << c.name << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << c.name << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find("nothing written"), std::string::npos) << c.name;
        EXPECT_TRUE(patchtest::ReadTree(d.work.Path()) == before) << c.name << ": something was written";
    }
}

TEST_F(MakerDesk, MakeSaysWhatChangedAndWhatItWrote) {
    Outcome outcome = RunMaker(MakeArguments());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    // Security.Chk and Version.Txt differ by what Release writes into them. Operator.Key and
    // PATCHW32.dll are the same in both releases and so are not named.
    EXPECT_NE(outcome.output.find("1 to 2: 1 added (Data/New.dat); 3 changed (Data/World.dat, Security.Chk, "
                                  "Version.Txt); 1 deleted (Old.Txt)"),
              std::string::npos)
        << outcome.output;
    const size_t forward = fs::file_size(Path("patches/1to2.elp")), reverse = fs::file_size(Path("patches/2to1.rtp"));
    EXPECT_NE(outcome.output.find("patches/1to2.elp (" + std::to_string(forward) + " bytes)"), std::string::npos);
    EXPECT_NE(outcome.output.find("patches/2to1.rtp (" + std::to_string(reverse) + " bytes)"), std::string::npos);
    EXPECT_NE(outcome.output.find("index.txt: 1 1to2.elp 2"), std::string::npos);
    // The new line follows the ones already there. The reverse patch is written beside the forward
    // one but gets no index line.
    EXPECT_EQ(ReadFile(Path("patches/index.txt")), "# served\n7 News.Txt 8\n1 1to2.elp 2\n");
    EXPECT_TRUE(fs::exists(Path("patches/2to1.rtp")));
}

// The forward patch is applied by the old release's library, the reverse patch by the new one's.
TEST_F(MakerDesk, EachPatchFollowsTheLibraryOfTheReleaseItStartsFrom) {
    // An empty statement makes the old library one that states nothing, so 1to2.elp must keep to
    // container 1 and deltas 1 and 2, while v2 still states the newest formats.
    patchtest::WriteStandInLibrary(Path("v1/PATCHW32.dll"), "");
    Outcome outcome = RunMaker(MakeArguments());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("1to2.elp: formats of " + Path("v1/PATCHW32.dll") +
                                  " (states none, so built before the statements): container 1; delta 1-2\n"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("2to1.rtp: formats of " + Path("v2/PATCHW32.dll") + ": container 1-2; delta 1-4\n"),
              std::string::npos)
        << outcome.output;
    // Byte 8 is the low byte of the container format, so the files themselves bear out the report.
    EXPECT_EQ(ReadFile(Path("patches/1to2.elp")).at(8), 1);
    EXPECT_EQ(ReadFile(Path("patches/2to1.rtp")).at(8), 2);

    // Named on the command line, one library's formats serve both, and a release needs none.
    fs::remove(Path("v1/PATCHW32.dll"));
    // The index lies in this folder and goes with it, hence the arguments without --index. The
    // maker's own program file then stands in for the libraries, as it holds a statement of
    // formats too.
    fs::remove_all(Path("patches"));
    outcome =
        RunMaker(MakeArguments().substr(0, MakeArguments().find(" --index")) + " --formats-of " + ELK_PATCH_MAKER);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    for (const char* name : {"1to2.elp", "2to1.rtp"})
        EXPECT_NE(
            outcome.output.find(std::string(name) + ": formats of " + ELK_PATCH_MAKER + ": container 1-2; delta 1-4\n"),
            std::string::npos)
            << outcome.output;
}

TEST_F(MakerDesk, ReleaseMakesOnePatchFromEachOldVersionStraightToTheNewest) {
    // world2 and one more byte make 4018, so the list has to say one more than release 2's.
    Release(3, {{"Data/World.dat", world2 + "3"}, {"Operator.Key", ReadFile(Path("Operator.Key"))}},
            Listed("Data\\World.dat", world2.size() + 1));
    const std::string common = "release --new " + Path("v3") + " --to 3 --key " + Path("operator.pem") + " --out " +
                               Path("patches") + " --index " + Path("patches/index.txt") + " --old 1=" + Path("v1");
    // One bad old release refuses the whole release.
    WriteFile(Path("v2/Version.Txt"), "5\r\n");
    // Version 1 is in order and is named first, yet v2 holding 5 instead of 2 must keep 1to3.elp
    // from being written.
    Outcome refused = RunMaker(common + " --old 2=" + Path("v2"));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_FALSE(fs::exists(Path("patches/1to3.elp")));
    WriteFile(Path("v2/Version.Txt"), "2\r\n");

    Outcome outcome = RunMaker(common + " --old 2=" + Path("v2"));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    for (const char* name : {"1to3.elp", "3to1.rtp", "2to3.elp", "3to2.rtp"})
        EXPECT_TRUE(fs::exists(Path(std::string("patches/") + name))) << name;
    // Both old versions lead straight to 3, and no line goes by way of 2. Of the four patches
    // made, the two forward ones are listed.
    EXPECT_EQ(ReadFile(Path("patches/index.txt")), "# served\n7 News.Txt 8\n1 1to3.elp 3\n2 2to3.elp 3\n");

    fs::copy(Path("v1"), Path("player"), fs::copy_options::recursive);
    Outcome applied = RunMaker("apply --patch " + Path("patches/1to3.elp") + " --dir " + Path("player"));
    EXPECT_EQ(applied.exitCode, 0) << applied.output;
    EXPECT_EQ(ReadFile(Path("player/Version.Txt")), "3\r\n");
}

TEST_F(MakerDesk, ApplyNamesItsResultInWords) {
    ASSERT_EQ(RunMaker(MakeArguments()).exitCode, 0);
    fs::copy(Path("v1"), Path("player"), fs::copy_options::recursive);
    // The patch deletes Old.Txt and expects it as release 1 had it. The player's text differs, so
    // result 7 is printed, while the exit code is 1.
    WriteFile(Path("player/Old.Txt"), "changed by the player");
    Outcome outcome = RunMaker("apply --patch " + Path("patches/1to2.elp") + " --dir " + Path("player"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.output.find("1to2.elp: 7, a file of the installation is not in the state the patch starts from"),
              std::string::npos)
        << outcome.output;
}

TEST_F(MakerDesk, ProgramMustPassTheLaunchersCheck) {
    SignPrograms();
    const std::string tail = " --publishers " + Path("publishers.txt") + " --from 1 --to 2 --out " + Path("patches");
    std::string tampered = ReadFile(Path("signed/Setup2.exe"));
    // Flips one bit a third of the way in: the size stays the same, but the signature no longer
    // fits the bytes.
    tampered[tampered.size() / 3] ^= 0x20;
    WriteFile(Path("tampered/Setup2.exe"), tampered);
    struct Case {
        const char* name;
        std::string program, publishers;
        const char* reason;
    };
    // The third program is signed properly. It fails because Version.Txt is passed as the
    // publishers list and holds a version number, not a thumbprint.
    const Case cases[] = {
        {"Unsigned", Path("Setup2.exe"), Path("publishers.txt"), "is not signed"},
        {"Tampered", Path("tampered/Setup2.exe"), Path("publishers.txt"), "changed after it was signed"},
        {"PublisherNotListed", Path("signed/Setup2.exe"), Path("v1/Version.Txt"), "does not list"},
    };
    for (const Case& c : cases) {
        Outcome outcome = RunMaker("program --file " + c.program + " --publishers " + c.publishers +
                                   " --from 1 --to 2 --out " + Path("patches"));
        EXPECT_EQ(outcome.exitCode, 1) << c.name;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << c.name << "\n" << outcome.output;
        EXPECT_FALSE(fs::exists(Path("patches/Setup2.exe"))) << c.name;
    }
    Outcome outcome = RunMaker("program --file " + Path("signed/Setup2.exe") + tail);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(ReadFile(Path("patches/Setup2.exe")), ReadFile(Path("signed/Setup2.exe")));
}

TEST_F(MakerDesk, KeygenReplacesAKeyOnlyWhenForced) {
    const std::string key = ReadFile(Path("operator.pem"));
    // The same command without --force is the KeyExists refusal, so the option alone makes the
    // difference.
    Outcome outcome =
        RunMaker("keygen --private " + Path("operator.pem") + " --public " + Path("Operator.Key") + " --force");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(ReadFile(Path("operator.pem")), key);
}

TEST(MakerCommandLine, HelpPerCommandAndMistypedOptionsNamed) {
    Outcome help = RunMaker("make --help");
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match at the start alone, so nothing may be printed before the
    // usage.
    EXPECT_EQ(help.output.rfind("usage: elk_patchmaker make --old DIR", 0), 0u) << help.output;
    Outcome typo = RunMaker("make --olds x");
    // A mistyped command line gives 2, apart from the 1 of a refused make.
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_NE(typo.output.find("unknown option --olds"), std::string::npos) << typo.output;
    Outcome version = RunMaker("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("elk_patchmaker ", 0), 0u);
}

}  // namespace
