// What the patch maker checks before it writes anything. Each check stands for a mistake that
// would otherwise reach every installed copy: the launcher reads these files at every start.
#pragma once

#include <cstdint>
#include <string>

namespace patchmaker {

// The installation's Version.Txt, read as the launcher reads it, must hold `version`. With
// `olderAllowed` a lower number passes too: a plain file or a program brings only itself, so
// an installation reached by one still holds the Version.Txt of the last library patch.
// Throws MakerError naming the file and what it holds.
void CheckVersionFile(const std::string& folder, uint32_t version, bool olderAllowed);

// Security.Chk of the installation must end in "END" and list files that exist with exactly the
// size it gives; otherwise every player sees a warning at every start.
void CheckInstallationList(const std::string& folder);

// A plain file or program served under `name` for the installed version `from`: refused when
// the index already serves a file of that name, with other content, to another version, as
// publishing it would change what that release hands out.
void CheckServedName(const std::string& indexFile, const std::string& servedFile, const std::string& name,
                     uint32_t from, const std::string& content);

}  // namespace patchmaker
