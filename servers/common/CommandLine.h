// The options of the operator's tools: "--name value" pairs, some repeatable, and flags without a
// value. Each tool (or command) declares what it takes, so a mistyped option is named; a server's
// "--config FILE" takes the file's lines as options at the point where it stands.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSet {
    std::set<std::string> valued, flags;
    // Given: "config" in `valued` reads configuration files, one option a line without the
    // leading dashes, '#' starting a comment line. `renamed` maps a key that files written for an
    // earlier release still hold to its option of today.
    std::map<std::string, std::string> renamed;
};

// What a server's command line asks for.
enum class ParseResult { Run, Help, Version, Error };

class CommandLine {
public:
    // Throws UsageError for an option not taken, a value left out, or an unreadable
    // configuration file.
    CommandLine(const std::vector<std::string>& args, const OptionSet& options);
    CommandLine(int argc, char** argv, int first, const std::set<std::string>& valued,
                const std::set<std::string>& flags);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The last value given wins, so that the command line overrides a configuration file before it.
    const std::string& Need(const std::string& name) const;
    std::string Get(const std::string& name, const std::string& fallback) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> All(const std::string& name) const;
    // A version number from 1 to 2147483647.
    uint32_t Version(const std::string& name) const;
    // A whole number from low to high; UsageError naming the option otherwise.
    long long Number(const std::string& name, long long low, long long high) const;

private:
    void Take(const std::vector<std::string>& args, const OptionSet& options, int depth);
    void ReadConfig(const std::string& path, const OptionSet& options, int depth);

    std::multimap<std::string, std::string> values_;
};

uint32_t ParseVersion(const std::string& text, const std::string& what);

// Whether `option` ("--help") stands anywhere in args: it is answered before any other is read.
bool Asks(const std::vector<std::string>& args, const std::string& option);

}  // namespace tools
