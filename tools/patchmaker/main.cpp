// elk_patchmaker: the operator's tool for patches of the patch library and for the patch server's
// index. Every command checks what it can before it writes anything, and ends with what it did.
#include "ApplyResultText.h"
#include "CommandLine.h"
#include "InstallFolder.h"
#include "PatchMaker.h"
#include "ProgramSigner.h"
#include "ProgramTrust.h"
#include "Publication.h"
#include "ReleaseChecks.h"
#include "TestCertificate.h"
#include "ToolVersion.h"
#include "patchlib/core/FormatStatement.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/PosixFileSystem.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using patchmaker::MakerError;
using tools::CommandLine;
using tools::UsageError;

// One row of the command table. valued and flags name the options with and without a value that
// main hands to CommandLine for this command; run gets the parsed options and returns the exit
// code.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    std::set<std::string> valued, flags;
    int (*run)(const CommandLine&);
};

// Tells a missing file from one that is there but holds no usable key, so that the operator learns
// which of the two to mend.
void LoadKey(const std::string& file, patchlib::SigningKey& key) {
    if (!std::filesystem::exists(file)) throw MakerError(file + ": missing (the operator's private key, from keygen)");
    if (!key.Load(file)) throw MakerError(file + ": not a P-256 private key in PEM");
}

void PrintSummary(const patchmaker::Publication& publication) {
    for (const std::string& line : publication.Summary()) std::printf("%s\n", line.c_str());
}

// An empty list gives "none", so that PrintChanges shows "0 added (none)" and not a pair of empty
// brackets.
std::string Joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

void PrintChanges(const patchmaker::PatchChanges& pair, uint32_t from, uint32_t to) {
    std::printf("%u to %u: %zu added (%s); %zu changed (%s); %zu deleted (%s)\n", from, to, pair.added.size(),
                Joined(pair.added).c_str(), pair.changed.size(), Joined(pair.changed).c_str(), pair.deleted.size(),
                Joined(pair.deleted).c_str());
    std::printf("%s: %s\n", pair.forwardName.c_str(), pair.forwardFormats.c_str());
    // An empty reverse name means that there is no reverse patch to report.
    if (!pair.reverseName.empty()) std::printf("%s: %s\n", pair.reverseName.c_str(), pair.reverseFormats.c_str());
}

// Both kinds are P-256 keys in the same files; the kind says where each half goes.
bool IsAnswerKey(const CommandLine& options) {
    // Without --kind the key is a patch key. A misspelt kind is a usage error, since taking it for
    // the default would print the wrong instructions for the key.
    const std::string kind = options.Get("kind", "patch");
    if (kind != "patch" && kind != "answer") throw UsageError("--kind is patch or answer");
    return kind == "answer";
}

// Makes one key pair and writes both halves. The kind changes only the messages, not the key or
// the form of its files.
int Keygen(const CommandLine& options) {
    const bool answerKey = IsAnswerKey(options);
    const std::string& privateFile = options.Need("private");
    const std::string& publicFile = options.Need("public");
    // Both files are looked at before a key is made, so one existing file is enough to stop the
    // command with the other untouched.
    if (!options.Has("force"))
        for (const std::string& file : {privateFile, publicFile})
            if (std::filesystem::exists(file))
                throw MakerError(file +
                                 (answerKey ? " exists: a new answer key would make every installation "
                                              "holding the old one believe no answer "
                                            : " exists: a new key would make every installation refuse "
                                              "every later patch ") +
                                 "(--force replaces it)");
    patchlib::SigningKey key;
    // The private key is saved before the public file is written, so a failure here leaves no new
    // public key whose private half is lost.
    if (!key.Generate() || !key.Save(privateFile)) throw MakerError("cannot write the private key " + privateFile);
    // The public text comes from the key object just saved, so the two files belong together.
    std::string text = patchlib::FormatOperatorKey(key.Public());
    patchmaker::WriteWholeFile(publicFile, patchlib::Bytes(text.begin(), text.end()));
    if (answerKey)
        std::printf(
            "wrote the private key %s (for elk_master --answer-key)\nwrote the public key %s (the "
            "installations' Answer.Key)\n",
            privateFile.c_str(), publicFile.c_str());
    else
        std::printf(
            "wrote the private key %s (keep it off every server)\nwrote the public key %s (the "
            "installations' %s)\n",
            privateFile.c_str(), publicFile.c_str(), kOperatorKeyFile);
    return 0;
}

// Keeps the reverse key beside the options, as make.reverseKey points at the member of the same
// object. A copy would still point into the original, so the commands create the object first and
// pass it by reference.
struct ReverseChoice {
    patchmaker::MakeOptions make;
    patchlib::SigningKey reverseKey;
};

// Reads the options that make and release share into the caller's object. It fills the object in
// place and does not return one, because of the pointer that it sets into it.
void ReadReverseChoice(const CommandLine& options, ReverseChoice& choice) {
    std::string reverse = options.Get("reverse", "yes");
    if (reverse != "yes" && reverse != "no") throw UsageError("--reverse is yes or no");
    choice.make.carryReverse = reverse == "yes";
    // Without --reverse-key the pointer keeps the default that MakeOptions gives it.
    if (options.Has("reverse-key")) {
        LoadKey(options.Need("reverse-key"), choice.reverseKey);
        choice.make.reverseKey = &choice.reverseKey;
    }
    choice.make.formatsOf = options.Get("formats-of", "");
}

// One step of a library patch into `publication`, after the checks of both installations.
void AddLibraryPatch(patchmaker::Publication& publication, const std::string& oldFolder, const std::string& newFolder,
                     uint32_t from, uint32_t to, const patchlib::SigningKey& key, const patchmaker::MakeOptions& make) {
    patchmaker::CheckVersionFile(oldFolder, from, true);
    // This comes after both folders have been checked, the new one by the caller, so that swapped
    // folders or versions are refused before the costly work.
    patchmaker::SpooledPatchPair pair = patchmaker::MakeSpooledPatchPair(oldFolder, newFolder, from, to, key, make);
    PrintChanges(pair, from, to);
    // Commit puts files in place in the order they were added, so the reverse patch is there
    // before the forward patch. Only the forward patch gets an index line. The moves empty the
    // spools alone; the names in pair are still used afterwards.
    if (make.carryReverse) publication.AddFile(pair.reverseName, std::move(pair.reverse));
    publication.AddFile(pair.forwardName, std::move(pair.forward));
    publication.AddIndexLine(from, pair.forwardName, to);
}

// The new installation must hold exactly version M, with no lower number allowed. Each command
// calls this once before it makes a patch, so release does not repeat it for each old folder.
void CheckNewInstallation(const std::string& folder, uint32_t to) {
    patchmaker::CheckVersionFile(folder, to, false);
    patchmaker::CheckInstallationList(folder);
}

// Makes the patch from one old release to M. The key, the versions and the options are read first,
// then the new folder is checked, then the Publication constructor reads the index, and only then
// are the old folder checked and the patch made. The output folder is not touched before Commit.
int Make(const CommandLine& options) {
    patchlib::SigningKey key;
    LoadKey(options.Need("key"), key);
    uint32_t from = options.Version("from"), to = options.Version("to");
    ReverseChoice reverse;
    ReadReverseChoice(options, reverse);
    CheckNewInstallation(options.Need("new"), to);
    patchmaker::Publication publication(options.Need("out"), options.Get("index", ""));
    AddLibraryPatch(publication, options.Need("old"), options.Need("new"), from, to, key, reverse.make);
    publication.Commit();
    PrintSummary(publication);
    return 0;
}

// Does the work of make for several old releases, with one Publication and one Commit after the
// loop. When the third of four releases is refused, the two patches already made are dropped and
// the output folder stays as it was.
int Release(const CommandLine& options) {
    patchlib::SigningKey key;
    LoadKey(options.Need("key"), key);
    uint32_t to = options.Version("to");
    ReverseChoice reverse;
    ReadReverseChoice(options, reverse);
    std::vector<std::string> olds = options.All("old");
    // With no --old the loop below would not run, and the command would end with code 0 having
    // published nothing.
    if (olds.empty()) throw UsageError("missing --old N=DIR");
    CheckNewInstallation(options.Need("new"), to);
    patchmaker::Publication publication(options.Need("out"), options.Get("index", ""));
    // The index lines build on each other inside the Publication, so the index file is written
    // once for the whole release.
    for (const std::string& old : olds) {
        // Splits at the first equals sign, so the folder may contain more of them: "3=/srv/a=b"
        // gives version 3 and the folder "/srv/a=b".
        size_t equals = old.find('=');
        if (equals == std::string::npos) throw UsageError("--old takes N=DIR, not '" + old + "'");
        uint32_t from = tools::ParseVersion(old.substr(0, equals), "--old");
        AddLibraryPatch(publication, old.substr(equals + 1), options.Need("new"), from, to, key, reverse.make);
    }
    publication.Commit();
    PrintSummary(publication);
    return 0;
}

// A file the launcher takes as it is, recognised by the last letter of its name.
void ServeAsIs(const CommandLine& options, const char* endings, const char* kind) {
    std::filesystem::path file = options.Need("file");
    std::string name = file.filename().string();
    // Lowered, so that Setup.EXE passes like setup.exe. endings is a set of single letters and not
    // a suffix: "tx" takes a name that ends in t or in x.
    char last = name.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(name.back())));
    if (!std::strchr(endings, last) || name.size() + 10 > 2500)
        throw UsageError("a " + std::string(kind) + "'s name must end in " + endings + ": " + name);
    uint32_t from = options.Version("from"), to = options.Version("to");
    // Read once and used for both the comparison and the publication, so the bytes compared are
    // the bytes served.
    patchlib::Bytes content = patchmaker::ReadWholeFile(file.string());
    const std::string& out = options.Need("out");
    std::string index = options.Get("index", "");
    // The path given here is the one that AddFile builds from the same folder and name, so the new
    // content is compared with the very file it would replace. Without an index no other release
    // is known, and there is nothing to compare.
    if (!index.empty())
        patchmaker::CheckServedName(index, out + "/" + name, name, from, std::string(content.begin(), content.end()));
    // Made after the check, so a refusal comes before any draft exists; Commit below is the first
    // step that writes.
    patchmaker::Publication publication(out, index);
    publication.AddFile(name, std::move(content));
    publication.AddIndexLine(from, name, to);
    publication.Commit();
    PrintSummary(publication);
}

int Plain(const CommandLine& options) {
    ServeAsIs(options, "tx", "plain file");
    return 0;
}

int Program(const CommandLine& options) {
    // This must come before ServeAsIs, which writes the file and its index line: a program that
    // fails the check is then neither copied nor listed.
    patchmaker::CheckProgramTrust(options.Need("file"), options.Need("publishers"));
    ServeAsIs(options, "e", "program");
    return 0;
}

int SignProgram(const CommandLine& options) {
    // Needs the qualified name, as a plain SignProgram finds only this command. It throws when
    // signing fails, so the line below is printed only after success.
    patchmaker::SignProgram(options.Need("in"), options.Need("out"), options.Need("cert"), options.Need("key"));
    std::printf("wrote %s, signed by %s\n", options.Need("out").c_str(), options.Need("cert").c_str());
    return 0;
}

int TestCert(const CommandLine& options) {
    const std::string& out = options.Need("out");
    // MakeTestCertificates opens files in the folder but does not create it. A folder that already
    // exists is no error here.
    std::filesystem::create_directories(out);
    std::string thumbprint = patchmaker::MakeTestCertificates(out, options.Get("name", "Eldmark Test Publisher"));
    // stdout holds the Publishers.Txt line alone, for scripts to take as it is.
    std::fprintf(stderr, "wrote TestRoot.pem, TestRoot.cer, Publisher.pem and Publisher.key in %s\n", out.c_str());
    std::printf("%s\n", thumbprint.c_str());
    return 0;
}

int Thumbprint(const CommandLine& options) {
    std::printf("%s\n", patchmaker::CertificateThumbprint(options.Need("cert")).c_str());
    return 0;
}

// Runs the patch engine on a folder and prints the result. A result other than kPatchApplied is
// not an exception: it is put in words like a success and gives exit code 1, so scripts can tell
// the two apart.
int Apply(const CommandLine& options) {
    std::filesystem::path patch = options.Need("patch"), dir = options.Need("dir");
    std::string name = patch.filename().string();
    if (!std::filesystem::is_regular_file(patch)) throw MakerError(patch.string() + ": missing");
    if (!std::filesystem::is_directory(dir)) throw MakerError(dir.string() + ": not a folder");
    // The library finds its patch in the installation, as the launcher downloads it there.
    bool copied = !std::filesystem::equivalent(patch.parent_path().empty() ? "." : patch.parent_path(), dir);
    // Skipped when the patch already lies in the installation, where copying the file onto itself
    // would fail and the removal after Apply would delete the operator's own patch. For a bare
    // file name the parent path is empty, so the test above takes "." for it.
    if (copied) std::filesystem::copy_file(patch, dir / name, std::filesystem::copy_options::overwrite_existing);
    patchlib::PosixFileSystem fs(dir.string());
    patchlib::OpenSslCrypto crypto;
    int result = patchlib::PatchEngine(fs, crypto).Apply(name);
    if (copied) std::filesystem::remove(dir / name);
    std::printf("%s: %d, %s\n", name.c_str(), result, patchmaker::ApplyResultText(result));
    return result == kPatchApplied ? 0 : 1;
}

// The table that main, Usage and CommandHelp share. It is built at the first call and lives until
// the program ends, so main can keep a pointer to a row. A new command needs only its function and
// a row here. An option that the function reads belongs in the row's first list when it takes a
// value and in the second when it does not, and in the synopsis, which is separate text.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"keygen",
         "--private FILE --public FILE [--kind patch|answer] [--force]",
         "a new operator key: the private key (PEM, keep it off every server) and the public key as the\n"
         "installation's Operator.Key. An existing key is kept unless --force: a new key makes every\n"
         "installation refuse every later patch. With --kind answer, an answer key instead: the private\n"
         "key for elk_master --answer-key, and the public key as the installation's Answer.Key, which\n"
         "then believes signed answers only; never the operator key, which stays off every server.",
         {"private", "public", "kind"},
         {"force"},
         Keygen},
        {"make",
         "--old DIR --new DIR --from N --to M --key FILE --out DIR [--index FILE]\n       [--reverse no] "
         "[--reverse-key FILE] [--formats-of FILE]",
         "the patch from installation N (DIR) to M: NtoM.elp, and MtoN.rtp, the reverse patch, which\n"
         "NtoM.elp also brings into the installation for a later step down (with --reverse no there is\n"
         "none, and no step down from M). --key must match the old installation's Operator.Key; when\n"
         "the new one holds another key, --reverse-key gives its private key for the reverse patch.\n"
         "Refused before anything is written: an installation without Operator.Key, a Version.Txt\n"
         "that is not N (old; lower passes, after plain files) or M (new), a Security.Chk of the new\n"
         "installation that does not list its files with their sizes, an index that cannot be read.\n"
         "Each patch holds only formats that the PATCHW32.dll which will apply it decodes: the one of\n"
         "the release it starts from (--old for NtoM.elp, --new for MtoN.rtp), as it states them in\n"
         "its bytes; one that states none predates the statements and gets the formats of its time\n"
         "(container 1; delta 1-2). A release without PATCHW32.dll is refused, as the formats of the\n"
         "library that will apply the patch are unknown; --formats-of FILE follows the statement of\n"
         "FILE for both patches instead (a PATCHW32.dll, or this program for the newest formats).\n"
         "The output names, for each patch, the statement it followed.",
         {"old", "new", "from", "to", "key", "out", "index", "reverse", "reverse-key", "formats-of"},
         {},
         Make},
        {"release",
         "--new DIR --to M --old N=DIR [--old N=DIR ...] --key FILE --out DIR [--index FILE]\n       [--reverse no] "
         "[--reverse-key FILE] [--formats-of FILE]",
         "make for each --old release straight to M, so that a player several versions behind\n"
         "downloads one patch: the forward patches, their reverse patches and the index lines,\n"
         "all put in place or none. The checks and the formats are those of make.",
         {"old", "new", "to", "key", "out", "index", "reverse", "reverse-key", "formats-of"},
         {},
         Release},
        {"plain",
         "--file FILE --from N --to M --out DIR [--index FILE]",
         "a plain file that makes version M (its name ends in t or x, e.g. Release.Txt). Refused when\n"
         "the index serves a different file of that name to another version.",
         {"file", "from", "to", "out", "index"},
         {},
         Plain},
        {"program",
         "--file FILE --publishers FILE --from N --to M --out DIR [--index FILE]",
         "a signed patch program (its name ends in e) that makes version M. It must pass the launcher's\n"
         "check: an Authenticode signature (SHA-256) that matches the file, by a publisher that\n"
         "--publishers (the Publishers.Txt of installation N) lists. The program must write Version.Txt\n"
         "itself.",
         {"file", "publishers", "from", "to", "out", "index"},
         {},
         Program},
        {"sign-program",
         "--in FILE --out FILE --cert PEM --key PEM",
         "signs a program for the launcher's check (Authenticode, SHA-256, osslsigncode)",
         {"in", "out", "cert", "key"},
         {},
         SignProgram},
        {"test-cert",
         "--out DIR [--name TEXT]",
         "a test root and publisher certificate; prints the line for Publishers.Txt (alone on stdout)",
         {"out", "name"},
         {},
         TestCert},
        {"thumbprint", "--cert PEM", "the certificate's line for Publishers.Txt", {"cert"}, {}, Thumbprint},
        {"apply",
         "--patch FILE --dir DIR",
         "applies a patch to an installation as PATCHW32.dll does, and prints its result in words",
         {"patch", "dir"},
         {},
         Apply},
    };
    return commands;
}

std::string CommandHelp(const Command& command) {
    return std::string("usage: elk_patchmaker ") + command.name + " " + command.synopsis + "\n\n" + command.help + "\n";
}

// Takes the synopses from the table, so a new row appears here by itself; the longer help text is
// left to --help of each command.
std::string Usage() {
    std::string text =
        "usage: elk_patchmaker COMMAND [options]\n       elk_patchmaker COMMAND --help\n"
        "       elk_patchmaker --version\n\n";
    for (const Command& command : Commands()) text += std::string("  ") + command.name + " " + command.synopsis + "\n";
    return text +
           "\n--index adds or replaces the patch server's index line \"N <file> M\".\n"
           "Exit codes: 0 done, 1 refused or failed (nothing written), 2 a bad command line.\n";
}

}  // namespace

// Answers the general options first, then finds the command in the table, then looks for its
// --help, and only then parses the options and runs it. Exceptions from the parsing or the command
// are turned into exit codes here, so the commands throw and do not exit themselves.
int main(int argc, char** argv) {
    std::string first = argc < 2 ? "" : argv[1];
    // Help that was asked for goes to stdout with code 0. A call without arguments gets the same
    // text on stderr with code 2, so a script does not take it for output.
    if (first == "--help" || first == "-h" || argc < 2) {
        std::fputs(Usage().c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (first == "--version") {
        // The statement stands alone in this file's bytes too, ended by its zero byte, so that
        // --formats-of can name this program for the newest formats.
        std::printf("elk_patchmaker %s\nwrites ", kToolVersion);
        // puts ends the line that printf began with "writes ", and it takes the statement as it
        // is, not as a format.
        std::puts(patchlib::kFormatStatement);
        return 0;
    }
    // Stays null when no name matches. The comparison is exact, so neither abbreviations nor other
    // letter cases are accepted.
    const Command* command = nullptr;
    for (const Command& candidate : Commands())
        if (first == candidate.name) command = &candidate;
    if (!command) {
        std::fprintf(stderr, "elk_patchmaker: unknown command %s\n\n%s", first.c_str(), Usage().c_str());
        return 2;
    }
    // Looked for before the options are parsed, so help can be had without the options that the
    // command requires. It starts at 2, as argv[1] is the command's name.
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::fputs(CommandHelp(*command).c_str(), stdout);
            return 0;
        }
    try {
        // CommandLine is constructed inside the try, so an exception from the parsing gets the
        // same treatment as one from the command. The temporary lives until run has returned, so
        // the command may hold references into it.
        return command->run(CommandLine(argc, argv, 2, command->valued, command->flags));
    } catch (const UsageError& e) {
        // This handler stands before the general one, so a bad command line gets code 2 and the
        // help of the command at hand.
        std::fprintf(stderr, "elk_patchmaker %s: %s\n\n%s", command->name, e.what(), CommandHelp(*command).c_str());
        return 2;
    } catch (const std::exception& e) {
        // Other failures, filesystem errors among them, give code 1 without the help text, as the
        // form of the command line was not the trouble.
        std::fprintf(stderr, "elk_patchmaker %s: %s; nothing written\n", command->name, e.what());
        return 1;
    }
}
