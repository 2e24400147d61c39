// The patch server's index: one line "<installed version> <file name> <target version>" a patch.
#pragma once

#include <cstdint>
#include <string>

namespace patchmaker {

// Adds the line for `installed`, replacing any line already there for that version (the server
// refuses an index that names a version twice). Comments and other lines stay as they are.
void PutIndexLine(const std::string& indexFile, uint32_t installed, const std::string& fileName, uint32_t target);

}  // namespace patchmaker
