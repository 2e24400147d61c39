/*
 * Rewrites the whole index in memory and then on disk, with the new line last; an index that
 * cannot be opened counts as empty.
 */
#include "PatchIndexFile.h"

#include "InstallFolder.h"

#include <fstream>
#include <sstream>

namespace patchmaker {

void PutIndexLine(const std::string& indexFile, uint32_t installed, const std::string& fileName, uint32_t target) {
    std::ifstream in(indexFile);
    std::string text, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        // The first word is compared as text, so for 5 the line "5 a.elp 6" goes and "50 b.elp 51"
        // stays.
        if ((words >> first) && first == std::to_string(installed)) continue;
        text += line + "\n";
    }
    text += std::to_string(installed) + " " + fileName + " " + std::to_string(target) + "\n";
    WriteWholeFile(indexFile, patchlib::Bytes(text.begin(), text.end()));
}

}  // namespace patchmaker
