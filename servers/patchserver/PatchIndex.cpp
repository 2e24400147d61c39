/*
 * Reads the index text into a map keyed by installed version, and checks that the files it names
 * can be served. LoadPatchIndex runs the steps in order: read the whole file, Parse it, then
 * CheckFiles over the entries Parse left. The first problem ends the load with a reason. A failed
 * Parse keeps the lines before the bad one, so a caller loads into a fresh PatchIndex and puts it
 * to use only on success.
 */
#include "PatchIndex.h"

#include "download/ReplyCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The digit test comes first because strtoull would also take leading blanks and a sign. A number
// too long for 64 bits comes back as the largest value and fails the range test, as 4294967296
// does; 4294967295 is the highest accepted.
bool ParseVersion(const std::string& text, uint32_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

bool PatchIndex::Parse(const std::string& text, std::string& error) {
    entries_.clear();
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string from, name, to, extra;
        // Leading blanks are skipped before the test, so an indented '#' also starts a comment.
        if (!(words >> from) || from[0] == '#') continue;
        PatchEntry entry;
        uint32_t installed = 0;
        // A fourth word spoils the line, so a file name cannot contain blanks.
        bool wellFormed = (words >> name >> to) && !(words >> extra) && ParseVersion(from, installed) &&
                          ParseVersion(to, entry.targetVersion);
        if (!wellFormed) {
            error = "line " + std::to_string(number) + ": expected <installed version> <file name> <target version>";
            return false;
        }
        // A zero target would turn the header into a refusal on the wire.
        if (entry.targetVersion == 0 || !download::IsBareFileName(name) ||
            name.size() + 10 > download::kReplyCapacity) {
            error = "line " + std::to_string(number) + ": target version must be non-zero and the file a bare name";
            return false;
        }
        entry.fileName = name;
        // emplace never overwrites, so a repeated version is reported instead of one line silently
        // winning.
        if (!entries_.emplace(installed, entry).second) {
            error = "line " + std::to_string(number) + ": version " + from + " is listed twice";
            return false;
        }
    }
    return true;
}

// The pointer leads into the map: it is good only while this index lives and is not parsed again.
const PatchEntry* PatchIndex::Find(uint32_t installedVersion) const {
    auto it = entries_.find(installedVersion);
    return it == entries_.end() ? nullptr : &it->second;
}

bool PatchIndex::CheckFiles(const std::string& folder, std::string& error) const {
    for (const auto& entry : entries_) {
        const std::string path = folder + "/" + entry.second.fileName;
        // Opening the file tests read permission as well as presence. A directory can open too,
        // which is why the type is checked afterwards.
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        const char* reason = nullptr;
        if (fd < 0) reason = std::strerror(errno);
        else if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) reason = "not a plain file";
        else if (info.st_size > 0xFFFFFFFFLL) reason = "larger than 4 GB, more than the stream can announce";
        if (fd >= 0) close(fd);
        if (reason) {
            error = path + " (for version " + std::to_string(entry.first) + "): " + reason;
            return false;
        }
    }
    return true;
}

bool LoadPatchIndex(const std::string& path, const std::string& folder, PatchIndex& index, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the index " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    // An empty index file gives an empty text, which parses to no entries and counts as success.
    text << in.rdbuf();
    if (!index.Parse(text.str(), error) || !index.CheckFiles(folder, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
