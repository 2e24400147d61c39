// The patch server's catalogue: which file brings an installed version to which version.
//
// Index text, one patch a line:   <installed version> <file name> <target version>
// Blank lines and lines starting with '#' are ignored. The file name is a bare name inside the
// served folder; the patcher stores the file under that same name.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct PatchEntry {
    std::string fileName;
    uint32_t targetVersion = 0;
};

class PatchIndex {
public:
    // False, with a line number and reason in `error`, when a line cannot be used.
    bool Parse(const std::string& text, std::string& error);
    const PatchEntry* Find(uint32_t installedVersion) const;
    std::size_t Size() const { return entries_.size(); }

private:
    std::map<uint32_t, PatchEntry> entries_;
};
