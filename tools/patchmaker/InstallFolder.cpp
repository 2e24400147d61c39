/*
 * Lists the files of an installation folder and reads or replaces single files whole. The listing
 * is strict: a path that a patch could not carry, or two paths that fold to the same name, end it
 * with a MakerError instead of being skipped. Failures throw, so callers get a complete result or
 * none.
 */
#include "InstallFolder.h"

#include "patchlib/core/InstallPath.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace patchmaker {

namespace fs = std::filesystem;

// The whole string must match, and the pattern has no '/': "7to6.rtp" and "7TO6.RTP" match,
// "sub/7to6.rtp" does not. Given relative paths, this limits the exclusion to the top folder.
bool IsReversePatchName(const std::string& name) {
    static const std::regex pattern("[0-9]+to[0-9]+\\.rtp", std::regex::icase);
    return std::regex_match(name, pattern);
}

std::map<std::string, uint64_t> ListInstallFolder(const std::string& root) {
    if (!fs::is_directory(root)) throw MakerError("not a folder: " + root);
    std::map<std::string, uint64_t> files;
    std::map<std::string, std::string> folded;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
        // Folders are passed over here, so an empty folder leaves no trace in the listing.
        if (!item.is_regular_file()) continue;
        std::string path = fs::relative(item.path(), root).generic_string();
        if (IsReversePatchName(path)) continue;
        if (!patchlib::IsSafeInstallPath(path)) throw MakerError("a patch cannot carry the file " + path);
        // The key is the folded path and the value the path as found. When emplace finds the key
        // taken it inserts nothing and returns the earlier entry, which lets the message name both
        // files.
        auto seen = folded.emplace(patchlib::FoldedPath(path), path);
        if (!seen.second) throw MakerError("names differ only in case: " + seen.first->second + ", " + path);
        files[path] = item.file_size();
    }
    return files;
}

patchlib::Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MakerError("cannot read " + path);
    patchlib::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw MakerError("cannot read " + path);
    return data;
}

void WriteWholeFile(const std::string& path, const patchlib::Bytes& data) {
    // Written aside and renamed, so that a patch server never serves half a file.
    std::string draft = path + ".part";
    {
        // The inner scope closes the draft before it is renamed.
        std::ofstream out(draft, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Flushing brings out a failed write, such as on a full disk, while the old file is still
        // in place. A failed open is caught here too, since the stream then stays in its failed
        // state.
        if (!out.flush()) throw MakerError("cannot write " + draft);
    }
    if (std::rename(draft.c_str(), path.c_str()) != 0) throw MakerError("cannot write " + path);
}

}  // namespace patchmaker
