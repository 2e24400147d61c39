// What a download may do with the file a header names, decided before anything is written. A
// download changes only what it owns: it creates a new file, resumes or writes afresh a file this
// patcher's own record says it began, or replaces an existing plain file that nothing protects.
// Any other existing file is left alone whatever the name that reaches it, so files are compared
// by their identity on disk, not by spelling. Portable: the installation is seen through a view.
#pragma once

#include "download/DownloadNames.h"
#include "download/DownloadRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace download {

// A file's identity: its volume and its index on it (one file under every name and case).
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};

class InstallationView {
public:
    virtual ~InstallationView() = default;
    // False when no file of that name exists (or it cannot be told which one it is).
    virtual bool Identify(const std::string& name, FileIdentity& identity) const = 0;
};

enum class TargetAction {
    Refuse,   // nothing is stored
    Create,   // no such file: a new one, which must not exist when it is made
    Resume,   // our own partial download of this same file: append to it
    Rewrite,  // our own file of another announcement, or an unprotected plain file: written from 0
};

struct TargetDecision {
    TargetAction action = TargetAction::Refuse;
    NameVerdict verdict = NameVerdict::Allowed;  // why, when the name itself is refused
};

struct ProtectedFiles {
    std::vector<std::string> programFiles;  // ProgramFileNames
    std::vector<std::string> listedFiles;   // the names of Security.Chk
};

// Forgets the entries whose file is gone: the record names only what may still be resumed or
// cleaned, and a file made later under such a name is not taken for ours.
void ForgetGoneFiles(DownloadRecord& record, const InstallationView& view);

TargetDecision DecideTarget(const std::string& name, uint32_t size, uint32_t version, const DownloadRecord& record,
                            const ProtectedFiles& protectedFiles, const InstallationView& view);

}  // namespace download
