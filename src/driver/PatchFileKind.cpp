/*
 * Classifies a file by its name alone, with the fetched-whole rule taking precedence.
 */
#include "driver/PatchFileKind.h"

#include <cctype>
#include <string>

#include "download/ReplyCodec.h"

PatchFileKind KindOfPatchFile(const char* name) {
    const std::string text = name != nullptr ? name : "";
    if (download::IsFetchedWhole(text)) return PatchFileKind::Plain;
    // back() is undefined on an empty string, so emptiness is checked first.
    if (!text.empty() && std::tolower(static_cast<unsigned char>(text.back())) == 'e') return PatchFileKind::Program;
    return PatchFileKind::LibraryPatch;
}
