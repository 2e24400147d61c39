// Version.Txt rewritten after a plain file brought a new version, so that the next start, which
// records the version from the file, reads the truth.
#pragma once

#include <cstdint>

// Writes the new content to a temporary file beside it and puts that in its place in one step:
// the file is always either the old or the new one. False when it could not be done; the file is
// then as it was.
bool RewriteVersionFile(uint32_t version);
