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
    // False, naming the file and the reason, when a listed file cannot be served from `folder`:
    // missing, not a plain file, unreadable, or too large for the stream's 32-bit size. A
    // player would otherwise find out only when asking for it.
    bool CheckFiles(const std::string& folder, std::string& error) const;
    const PatchEntry* Find(uint32_t installedVersion) const;
    std::size_t Size() const { return entries_.size(); }

private:
    std::map<uint32_t, PatchEntry> entries_;
};

// Reads, parses and checks the index file; false with the file and the reason in `error`.
bool LoadPatchIndex(const std::string& path, const std::string& folder, PatchIndex& index, std::string& error);
