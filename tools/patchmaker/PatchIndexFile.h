// The patch server's index: one line "<installed version> <file name> <target version>" a patch.
#pragma once

#include <cstdint>
#include <string>

namespace patchmaker {

// The index text with the line for `installed`, replacing any line already there for that
// version (the server refuses an index that names a version twice). Comments and other lines
// stay as they are.
std::string WithIndexLine(const std::string& text, uint32_t installed, const std::string& fileName, uint32_t target);

// The index file's text; empty when there is none yet. Throws MakerError when it exists but
// cannot be read, as rewriting it would drop its lines.
std::string ReadIndexText(const std::string& indexFile);

}  // namespace patchmaker
