#include "PatchIndex.h"

#include "download/ReplyCodec.h"

#include <cstdlib>
#include <sstream>

namespace {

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
        if (!(words >> from) || from[0] == '#') continue;
        PatchEntry entry;
        uint32_t installed = 0;
        bool wellFormed = (words >> name >> to) && !(words >> extra) && ParseVersion(from, installed) &&
                          ParseVersion(to, entry.targetVersion);
        if (!wellFormed) {
            error = "line " + std::to_string(number) + ": expected <installed version> <file name> <target version>";
            return false;
        }
        // A zero target would turn the header into a refusal on the wire.
        if (entry.targetVersion == 0 || !download::IsBareFileName(name) || name.size() + 10 > download::kReplyCapacity) {
            error = "line " + std::to_string(number) + ": target version must be non-zero and the file a bare name";
            return false;
        }
        entry.fileName = name;
        if (!entries_.emplace(installed, entry).second) {
            error = "line " + std::to_string(number) + ": version " + from + " is listed twice";
            return false;
        }
    }
    return true;
}

const PatchEntry* PatchIndex::Find(uint32_t installedVersion) const {
    auto it = entries_.find(installedVersion);
    return it == entries_.end() ? nullptr : &it->second;
}
