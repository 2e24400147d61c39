/*
 * Edits the patch index as text: the caller reads it, passes it through WithIndexLine and gets the
 * full new text back, with nothing written here.
 */
#include "PatchIndexFile.h"

#include "InstallFolder.h"

#include <filesystem>
#include <sstream>

namespace patchmaker {

std::string WithIndexLine(const std::string& text, uint32_t installed, const std::string& fileName, uint32_t target) {
    std::istringstream in(text);
    std::string result, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        // Whole first words are compared, so replacing version 6 drops "6 6to7.elp 7" but keeps a
        // line starting with "60". Blank lines yield no word and are kept.
        if ((words >> first) && first == std::to_string(installed)) continue;
        result += line + "\n";
    }
    // The new line goes to the end, even when it replaces one further up.
    return result + std::to_string(installed) + " " + fileName + " " + std::to_string(target) + "\n";
}

std::string ReadIndexText(const std::string& indexFile) {
    if (!std::filesystem::exists(indexFile)) return std::string();
    patchlib::Bytes text = ReadWholeFile(indexFile);
    return std::string(text.begin(), text.end());
}

}  // namespace patchmaker
