// A stand-in for a PATCHW32.dll as the patch maker sees one: bytes with, somewhere, the statement
// of the formats it decodes, or none.
#pragma once

#include "TestTree.h"

#include <string>

namespace patchtest {

// `statement` as a library holds it: between other bytes, ended by a zero byte. An empty
// statement makes a library from before the statements.
inline void WriteStandInLibrary(const std::filesystem::path& file, const std::string& statement) {
    std::string bytes = "MZ" + RandomBytes(3000, 7) + std::string(16, '\0');
    if (!statement.empty()) bytes += statement + std::string(1, '\0');
    WriteFile(file, bytes + RandomBytes(2000, 8));
}

}  // namespace patchtest
