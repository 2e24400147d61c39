/*
 * Compares an installation folder, or the patch server's index, with what is about to be published
 * and throws MakerError at the first mismatch. The checks only read and do not depend on each
 * other. Version.Txt and Security.Chk are read through the launcher's own code, while the index is
 * split into words here.
 */
#include "ReleaseChecks.h"

#include "InstallFolder.h"
#include "launch/InstallationList.h"
#include "launch/VersionFile.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace patchmaker {

namespace {

// Closes the list file on each way out of CheckInstallationList, which leaves by throw as well as
// by return.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void CheckVersionFile(const std::string& folder, uint32_t version, bool olderAllowed) {
    const std::string path = folder + "/Version.Txt";
    uint32_t found = 0;
    if (!ReadVersionFile(path.c_str(), found))
        throw MakerError(path + ": missing or empty; the launcher takes the installed version from it");
    // For version 7 with olderAllowed, a file that holds 5 passes and one that holds 8 does not;
    // without it only 7 passes.
    if (found == version || (olderAllowed && found < version)) return;
    throw MakerError(path + " holds " + std::to_string(found) + ", not " + std::to_string(version) +
                     (olderAllowed ? " or lower" : "") + ": are the folders or the versions swapped?");
}

void CheckInstallationList(const std::string& folder) {
    const std::string path = folder + "/Security.Chk";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw MakerError(path + ": missing; the launcher refuses to start without it");
    InstallationList list(file.get());
    for (;;) {
        InstallationList::Next next = list.ReadRecord();
        if (next == InstallationList::Next::End) return;
        if (next == InstallationList::Next::EndOfFile)
            throw MakerError(path + ": ends without a line \"END\" (each line ends in CR LF)");
        // The launcher opens the name as Windows does: either separator.
        std::string name = list.Name();
        for (char& c : name)
            if (c == '\\') c = '/';
        // With an error code a missing file gives the message below, which names the list and the
        // entry, instead of a filesystem exception.
        std::error_code error;
        uint64_t size = std::filesystem::file_size(folder + "/" + name, error);
        if (error) throw MakerError(path + " lists " + list.Name() + ", which the new installation does not hold");
        if (static_cast<uint32_t>(size) != list.ExpectedSize())
            throw MakerError(path + " lists " + list.Name() + " with " + std::to_string(list.ExpectedSize()) +
                             " bytes, but it has " + std::to_string(size) + ": every player would see a warning");
    }
}

void CheckServedName(const std::string& indexFile, const std::string& servedFile, const std::string& name,
                     uint32_t from, const std::string& content) {
    std::ifstream index(indexFile);
    std::string line;
    while (std::getline(index, line)) {
        std::istringstream words(line);
        std::string installed, file;
        // Skips lines of fewer than two words, comments and other files. The first word is known
        // to be non-empty before its first character is looked at.
        if (!(words >> installed >> file) || installed[0] == '#' || file != name) continue;
        // The line for this same version belongs to the release being published, so other content
        // is no conflict there.
        if (installed == std::to_string(from)) continue;
        std::ifstream served(servedFile, std::ios::binary);
        std::string old((std::istreambuf_iterator<char>(served)), std::istreambuf_iterator<char>());
        // A served file that cannot be opened counts as different, as nothing shows that its
        // content is the same.
        if (served && old == content) continue;
        throw MakerError(indexFile + " serves another " + name + " to version " + installed +
                         ": publishing this one would change that release (give the file another name)");
    }
}

}  // namespace patchmaker
