// Which names a patch server may have the download store a file under. The stream is not
// authenticated, so the name is the server's word: whatever the installation trusts, loads or
// runs comes only in signed library patches, never as a download. Portable: names in, a verdict out.
#pragma once

#include <string>
#include <vector>

namespace download {

enum class NameVerdict {
    Allowed,
    NotBare,         // empty, "." or "..", a drive, a directory or a stream
    UnsafeSpelling,  // a device, a trailing dot or space, a short-name alias, a reserved engine name...
    ProgramFile,     // the patcher's own files and the ones it reads for trust
    Listed,          // named in Security.Chk
    CodeExtension,   // loaded or run as code by Windows or the game
    ReversePatch,    // a stored step-down patch or program: NtoM.rtp, NtoM.exe with M < N
};

// The files of the patcher itself, by the module name it runs as (e.g. "elkpatch.exe").
std::vector<std::string> ProgramFileNames(const std::string& moduleName);

// `programFiles` and `listedFiles` as spelled anywhere; compared without regard to case.
NameVerdict JudgeName(const std::string& name, const std::vector<std::string>& programFiles,
                      const std::vector<std::string>& listedFiles);

// The trace text of a verdict other than Allowed.
const char* VerdictTrace(NameVerdict verdict);

}  // namespace download
