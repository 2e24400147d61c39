// The patch maker's options after the command: "--name value" pairs, some repeatable, and a few
// flags without a value. Each command declares what it takes, so a mistyped option is named.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace patchmaker {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // Throws UsageError for an option the command does not take, or a value left out.
    CommandLine(int argc, char** argv, int first, const std::set<std::string>& valued, const std::set<std::string>& flags);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& Need(const std::string& name) const;
    std::string Get(const std::string& name, const std::string& fallback) const;
    std::vector<std::string> All(const std::string& name) const;
    // A version number from 1 to 2147483647.
    uint32_t Version(const std::string& name) const;

private:
    std::multimap<std::string, std::string> values_;
};

uint32_t ParseVersion(const std::string& text, const std::string& what);

}  // namespace patchmaker
