/*
 * Turns the command line into a multimap of option values, which the lookups then read. A repeated
 * option keeps all its values. Bad input ends in a UsageError, at construction for an unknown
 * option and at lookup for a missing value or a bad version.
 */
#include "CommandLine.h"

#include <cctype>
#include <cstdlib>

namespace patchmaker {

CommandLine::CommandLine(int argc, char** argv, int first, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    for (int i = first; i < argc; ++i) {
        std::string option = argv[i];
        std::string name = option.rfind("--", 0) == 0 ? option.substr(2) : std::string();
        if (flags.count(name)) {
            values_.emplace(name, "");
        } else if (valued.count(name)) {
            if (i + 1 >= argc) throw UsageError(option + " needs a value");
            // The next word is taken as it stands, so "--out --x" gives out the value "--x".
            values_.emplace(name, argv[++i]);
        } else {
            throw UsageError("unknown option " + option);
        }
    }
}

const std::string& CommandLine::Need(const std::string& name) const {
    auto it = values_.find(name);
    // An empty value counts as missing here, while Get returns it unchanged.
    if (it == values_.end() || it->second.empty()) throw UsageError("missing --" + name);
    return it->second;
}

std::string CommandLine::Get(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::vector<std::string> CommandLine::All(const std::string& name) const {
    std::vector<std::string> all;
    // Equal keys keep their insertion order, so the values come in command-line order.
    for (auto range = values_.equal_range(name); range.first != range.second; ++range.first)
        all.push_back(range.first->second);
    return all;
}

uint32_t CommandLine::Version(const std::string& name) const { return ParseVersion(Need(name), "--" + name); }

uint32_t ParseVersion(const std::string& text, const std::string& what) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull skips spaces and accepts a sign, hence the digit test; *end refuses "12x", and an
    // overflow returns a value above the limit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || value == 0 || value > 0x7FFFFFFF)
        throw UsageError(what + " must be a version from 1 to 2147483647, not '" + text + "'");
    return static_cast<uint32_t>(value);
}

}  // namespace patchmaker
