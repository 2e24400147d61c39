// elk_patchmaker: the operator's tool for patches of the patch library and for the patch server's index.
#include "InstallFolder.h"
#include "PatchIndexFile.h"
#include "PatchMaker.h"
#include "ProgramSigner.h"
#include "TestCertificate.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/host/PosixFileSystem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

const char* const kUsage =
    "usage: elk_patchmaker COMMAND [options]\n"
    "\n"
    "  keygen --private FILE --public FILE\n"
    "      a new operator key: the private key (PEM, keep it off every server) and the public\n"
    "      key as the installation's Operator.Key\n"
    "  make --old DIR --new DIR --from N --to M --key FILE --out DIR [--index FILE]\n"
    "       [--reverse no] [--reverse-key FILE]\n"
    "      the patch from installation N (DIR) to M: NtoM.elp, and MtoN.rtp, the reverse\n"
    "      patch, which NtoM.elp also brings into the installation for a later step down\n"
    "      (with --reverse no there is none, and no step down from M). --key must match the\n"
    "      old installation's Operator.Key; when the new one holds another key, --reverse-key\n"
    "      gives its private key for the reverse patch\n"
    "  plain --file FILE --from N --to M --out DIR [--index FILE]\n"
    "      a plain file that makes version M (its name ends in t or x, e.g. Release.Txt)\n"
    "  program --file FILE --from N --to M --out DIR [--index FILE]\n"
    "      a signed patch program (its name ends in e) that makes version M\n"
    "  sign-program --in FILE --out FILE --cert PEM --key PEM\n"
    "      signs a program for the launcher's check (Authenticode, SHA-256, osslsigncode)\n"
    "  test-cert --out DIR [--name TEXT]\n"
    "      a test root and publisher certificate; prints the line for Publishers.Txt\n"
    "  thumbprint --cert PEM\n"
    "      the certificate's line for Publishers.Txt\n"
    "  apply --patch FILE --dir DIR\n"
    "      applies a patch to an installation as PATCHW32.dll does, and prints its result\n"
    "  keygen --kind answer --private FILE --public FILE\n"
    "      a new answer key instead: the private key for elk_master --answer-key, and the\n"
    "      public key as the installation's Answer.Key, which then believes signed answers only;\n"
    "      never the operator key, which stays off every server (--kind patch: the operator key)\n"
    "\n"
    "--index adds or replaces the patch server's index line \"N <file> M\".\n";

using Options = std::map<std::string, std::string>;

// A type of its own, so that main can answer a wrong command line with the usage text and status
// 2, and other failures with status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads strict pairs from the third word on, after the program and the command. Names are not
// checked against the command here, and a repeated option keeps its last value.
Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; i += 2) {
        std::string name = argv[i];
        // A last name without a value is refused here, before argv[i + 1] is read.
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) throw UsageError("expected --name value, got " + name);
        options[name.substr(2)] = argv[i + 1];
    }
    return options;
}

// An empty value counts as missing. The result refers into the map, so it is valid only as long as
// options is.
const std::string& Need(const Options& options, const char* name) {
    auto it = options.find(name);
    if (it == options.end() || it->second.empty()) throw UsageError(std::string("missing --") + name);
    return it->second;
}

uint32_t Version(const Options& options, const char* name) {
    const std::string& text = Need(options, name);
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull skips leading spaces and accepts a sign, so the first character must be a digit.
    // *end refuses "12x", and a number too large for the type comes back as its maximum, which the
    // upper limit refuses.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || value == 0 || value > 0x7FFFFFFF)
        throw UsageError(std::string("--") + name + " must be a version from 1 to 2147483647");
    return static_cast<uint32_t>(value);
}

// Creates the folder with its parents first, so --out may name one that does not exist yet.
void Write(const std::string& folder, const std::string& name, const patchlib::Bytes& data) {
    std::filesystem::create_directories(folder);
    patchmaker::WriteWholeFile(folder + "/" + name, data);
    std::printf("wrote %s/%s (%zu bytes)\n", folder.c_str(), name.c_str(), data.size());
}

// Called after the patch has been written, so a failed write throws before the index names the
// file. Without --index it does nothing.
void PutIndex(const Options& options, uint32_t from, const std::string& name, uint32_t to) {
    auto index = options.find("index");
    if (index == options.end()) return;
    patchmaker::PutIndexLine(index->second, from, name, to);
    std::printf("index %s: %u %s %u\n", index->second.c_str(), from, name.c_str(), to);
}

int Keygen(const Options& options) {
    patchlib::SigningKey key;
    // The private half is saved first; if that fails, the exception comes before the public file
    // is touched.
    if (!key.Generate() || !key.Save(Need(options, "private"))) throw patchmaker::MakerError("cannot write the private key");
    std::string text = patchlib::FormatOperatorKey(key.Public());
    patchmaker::WriteWholeFile(Need(options, "public"), patchlib::Bytes(text.begin(), text.end()));
    return 0;
}

// Loads the keys and checks the versions before any patch is made. For 5 to 6 it writes 6to5.rtp,
// then 5to6.elp, and last the index line "5 5to6.elp 6".
int Make(const Options& options) {
    patchlib::SigningKey key;
    if (!key.Load(Need(options, "key"))) throw patchmaker::MakerError("not a P-256 private key: " + Need(options, "key"));
    uint32_t from = Version(options, "from"), to = Version(options, "to");
    auto reverse = options.find("reverse");
    if (reverse != options.end() && reverse->second != "yes" && reverse->second != "no") throw UsageError("--reverse is yes or no");
    patchmaker::MakeOptions make;
    // Leaving --reverse out means yes, so a way back is given up only on request.
    make.carryReverse = reverse == options.end() || reverse->second == "yes";
    // Declared outside the if because make holds its address, which must stay valid until
    // MakePatchPair returns.
    patchlib::SigningKey reverseKey;
    if (options.count("reverse-key")) {
        if (!reverseKey.Load(options.at("reverse-key"))) throw patchmaker::MakerError("not a P-256 private key: " + options.at("reverse-key"));
        make.reverseKey = &reverseKey;
    }
    patchmaker::PatchPair pair = patchmaker::MakePatchPair(Need(options, "old"), Need(options, "new"), from, to, key, make);
    // Without a carried reverse patch there is nothing to write under the reverse name.
    if (make.carryReverse) Write(Need(options, "out"), pair.reverseName, pair.reverse);
    Write(Need(options, "out"), pair.forwardName, pair.forward);
    PutIndex(options, from, pair.forwardName, to);
    return 0;
}

// A file the launcher takes as it is, recognised by the last letter of its name.
int ServeAsIs(const Options& options, const char* endings, const char* kind) {
    std::filesystem::path file = Need(options, "file");
    std::string name = file.filename().string();
    // The comparison ignores case: "Release.Txt" gives 't', which is in "tx", and "SETUP.EXE"
    // gives 'e'. The cast to unsigned char is needed because tolower is undefined for negative
    // values other than EOF.
    char last = name.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(name.back())));
    if (!std::strchr(endings, last) || name.size() + 10 > 2500)
        throw UsageError("a " + std::string(kind) + "'s name must end in " + endings + ": " + name);
    // Both versions are read before the write, so a bad number leaves no file in the output
    // folder.
    uint32_t from = Version(options, "from"), to = Version(options, "to");
    // The bytes go out unchanged under the file's own name, without the folder it was read from.
    Write(Need(options, "out"), name, patchmaker::ReadWholeFile(file.string()));
    PutIndex(options, from, name, to);
    return 0;
}

// Runs the patch library on a folder. The patch is copied in first unless it already lies there; a
// bare file name has an empty parent path, which is then read as the current folder.
int Apply(const Options& options) {
    std::filesystem::path patch = Need(options, "patch"), dir = Need(options, "dir");
    std::string name = patch.filename().string();
    // The library finds its patch in the installation, as the launcher downloads it there.
    bool copied = !std::filesystem::equivalent(patch.parent_path().empty() ? "." : patch.parent_path(), dir);
    if (copied) std::filesystem::copy_file(patch, dir / name, std::filesystem::copy_options::overwrite_existing);
    patchlib::PosixFileSystem fs(dir.string());
    patchlib::OpenSslCrypto crypto;
    // The engine gets the bare name, because its file system is set up on the installation folder.
    int result = patchlib::PatchEngine(fs, crypto).Apply(name);
    // Only the copy made above is removed; a patch that was already in the folder stays.
    if (copied) std::filesystem::remove(dir / name);
    std::printf("%s: %d\n", name.c_str(), result);
    // The library's own result number goes to the output, while the exit status tells only whether
    // it was kPatchApplied.
    return result == kPatchApplied ? 0 : 1;
}

// Both kinds are P-256 keys in the same files; the kind says where each half goes.
const char* KeyUse(const Options& options) {
    // Returns the note to print after the key is made, empty for an operator key, which is also
    // the default. Any kind other than patch or answer throws.
    auto kind = options.find("kind");
    if (kind == options.end() || kind->second == "patch") return "";
    if (kind->second == "answer")
        return "answer key: the private key is for elk_master --answer-key, the public key is Answer.Key\n";
    throw UsageError("--kind is patch or answer");
}

// Picks the command by name and returns the exit status. Wrong usage and failures leave as
// exceptions, which main turns into a message and a status.
int Run(const std::string& command, const Options& options) {
    if (command == "keygen") {
        // Asked for before Keygen, so a wrong --kind is refused before any key file is written;
        // the note itself is printed only once both files are there.
        const char* use = KeyUse(options);
        const int result = Keygen(options);
        std::fputs(use, stdout);
        return result;
    }
    if (command == "make") return Make(options);
    if (command == "plain") return ServeAsIs(options, "tx", "plain file");
    if (command == "program") return ServeAsIs(options, "e", "program");
    if (command == "sign-program") {
        patchmaker::SignProgram(Need(options, "in"), Need(options, "out"), Need(options, "cert"), Need(options, "key"));
        return 0;
    }
    if (command == "test-cert") {
        auto name = options.find("name");
        // The folder is created before MakeTestCertificates is given its name.
        std::filesystem::create_directories(Need(options, "out"));
        std::printf("%s\n", patchmaker::MakeTestCertificates(Need(options, "out"), name == options.end() ? "Eldmark Test Publisher" : name->second).c_str());
        return 0;
    }
    if (command == "thumbprint") {
        std::printf("%s\n", patchmaker::CertificateThumbprint(Need(options, "cert")).c_str());
        return 0;
    }
    if (command == "apply") return Apply(options);
    throw UsageError("unknown command " + command);
}

}  // namespace

// The exit status is 0 for success, 1 for a failure or a patch that did not apply, and 2 for wrong
// usage.
int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        // Help that was asked for goes to stdout with status 0; a missing command puts the same
        // text on stderr with status 2.
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // UsageError is caught first because it is a std::exception too, and the general handler would
    // otherwise take it and leave out the usage text.
    try {
        return Run(argv[1], ParseOptions(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "elk_patchmaker: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "elk_patchmaker: %s\n", e.what());
        return 1;
    }
}
