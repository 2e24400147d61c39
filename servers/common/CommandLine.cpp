/*
 * Turns an argument list into a multimap from option name to values, which the getters then query
 * and check. Take walks the arguments and stores them; on a config option it calls ReadConfig,
 * which turns the file's lines into arguments and calls Take again. Because that happens at the
 * option's place in the list, values land in the order given, and the getters rely on that order
 * to pick the last one. Errors leave as UsageError.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tools {

namespace {

// A file that names itself, or two that name each other, would never end.
constexpr int kDeepestConfig = 4;

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& args, const OptionSet& options) { Take(args, options, 0); }

CommandLine::CommandLine(int argc, char** argv, int first, const std::set<std::string>& valued,
                         const std::set<std::string>& flags)
    : CommandLine(std::vector<std::string>(argv + first, argv + argc), OptionSet{valued, flags, {}}) {}

// The argument after a valued option is taken as its value whatever it looks like, even with
// leading dashes. An argument without dashes gets an empty name, which the option sets do not
// hold, and so ends as unknown.
void CommandLine::Take(const std::vector<std::string>& args, const OptionSet& options, int depth) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        std::string name = option.rfind("--", 0) == 0 ? option.substr(2) : std::string();
        if (options.flags.count(name)) {
            values_.emplace(name, "");
        } else if (options.valued.count(name)) {
            if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
            const std::string& value = args[++i];
            // The command line is depth 0 and its files are depth 1, so with a limit of 4 a fifth
            // nested file is refused.
            if (name == "config") ReadConfig(value, options, depth + 1);
            else values_.emplace(name, value);
        } else {
            throw UsageError("unknown option " + option);
        }
    }
}

void CommandLine::ReadConfig(const std::string& path, const OptionSet& options, int depth) {
    if (depth > kDeepestConfig) throw UsageError("configuration files nest too deep at " + path);
    std::ifstream file(path);
    if (!file) throw UsageError("cannot read configuration file " + path);
    std::vector<std::string> args;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name, value;
        if (!(words >> name) || name[0] == '#') continue;
        auto renamed = options.renamed.find(name);
        // A renamed key is swapped before parsing: with version mapped to announce, the line
        // "version 7" becomes --announce and 7.
        args.push_back("--" + (renamed == options.renamed.end() ? name : renamed->second));
        if (words >> value) args.push_back(value);
    }
    try {
        Take(args, options, depth);
    } catch (const UsageError& e) {
        // Each nesting level puts its own path in front, so the message shows the chain of files
        // down to the faulty option.
        throw UsageError(path + ": " + e.what());
    }
}

// An empty value counts as missing, so a flag, stored with an empty value, fails here and should
// be asked for with Has. Equal keys keep their insertion order in a multimap, which makes the last
// of the range the latest given. The reference lives as long as this object.
const std::string& CommandLine::Need(const std::string& name) const {
    auto range = values_.equal_range(name);
    if (range.first == range.second || std::prev(range.second)->second.empty()) throw UsageError("missing --" + name);
    return std::prev(range.second)->second;
}

std::string CommandLine::Get(const std::string& name, const std::string& fallback) const {
    auto range = values_.equal_range(name);
    return range.first == range.second ? fallback : std::prev(range.second)->second;
}

std::vector<std::string> CommandLine::All(const std::string& name) const {
    std::vector<std::string> all;
    for (auto range = values_.equal_range(name); range.first != range.second; ++range.first)
        all.push_back(range.first->second);
    return all;
}

uint32_t CommandLine::Version(const std::string& name) const { return ParseVersion(Need(name), "--" + name); }

long long CommandLine::Number(const std::string& name, long long low, long long high) const {
    const std::string& text = Need(name);
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high)
        throw UsageError("--" + name + ": bad value '" + text + "' (from " + std::to_string(low) + " to " +
                         std::to_string(high) + ")");
    return value;
}

uint32_t ParseVersion(const std::string& text, const std::string& what) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // The first character must be a digit because strtoull skips blanks and accepts a minus sign.
    // A number too large for it comes back as the greatest value, which the upper limit refuses,
    // so errno need not be checked.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end || value == 0 || value > 0x7FFFFFFF)
        throw UsageError(what + " must be a version from 1 to 2147483647, not '" + text + "'");
    return static_cast<uint32_t>(value);
}

bool Asks(const std::vector<std::string>& args, const std::string& option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

}  // namespace tools
