/*
 * Finds out which patch formats a patch library decodes and puts them in words for the operator.
 * FormatsOfRelease looks for the library at the top of a release folder and hands it to
 * FormatsOfFile, which searches the file's bytes for the statement. A library that states nothing
 * gets a fixed set of formats, while an unreadable statement is an error.
 */
#include "ReleaseFormats.h"

#include "InstallFolder.h"
#include "MappedFile.h"

#include <cctype>
#include <filesystem>

namespace patchmaker {

namespace {

// Writes bits 1 to 31 as numbers and ranges; bit 0 is not shown. With bits 1, 2, 3 and 5 set, the
// run from 1 ends at last = 3, n jumps there, and the result is "1-3,5".
std::string ListText(uint32_t mask) {
    std::string text;
    for (uint32_t n = 1; n < 32; ++n) {
        if (!(mask >> n & 1)) continue;
        // The bound of 32 in the loop below also keeps the shift under the width of the mask,
        // beyond which it is undefined.
        uint32_t last = n;
        while (last + 1 < 32 && (mask >> (last + 1) & 1)) ++last;
        text += (text.empty() ? "" : ",") + std::to_string(n) + (last > n ? "-" + std::to_string(last) : "");
        n = last;
    }
    return text.empty() ? "none" : text;
}

// The casts are needed because tolower is undefined for the negative values that bytes above 127
// have where char is signed.
bool SameNameAnyCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string FormatsText(const patchlib::KnownFormats& formats) {
    return "container " + ListText(formats.containers) + "; delta " + ListText(formats.deltas);
}

TargetFormats FormatsOfFile(const std::string& file) {
    if (!std::filesystem::is_regular_file(file))
        throw MakerError(file + ": missing (the patch library whose formats to follow)");
    // Mapped, as the operator may name any file, however large.
    const MappedFile library(file);
    TargetFormats target;
    switch (patchlib::FindFormatStatement(library.Data(), library.Size(), target.known)) {
    case patchlib::StatementSearch::Garbled:
        throw MakerError(file +
                         ": its statement of the patch formats it decodes cannot be read, or it holds "
                         "two that differ; --formats-of names a library to follow instead");
    case patchlib::StatementSearch::Absent:
        target.known = patchlib::kUnstatedFormats;
        target.followed =
            "formats of " + file + " (states none, so built before the statements): " + FormatsText(target.known);
        break;
    case patchlib::StatementSearch::Found:
        target.followed = "formats of " + file + ": " + FormatsText(target.known);
        break;
    }
    // Standing after the switch, this applies to stated and unstated formats alike; one of the two
    // containers is enough.
    if (!target.known.KnowsContainer(patchlib::kContainerFormat) &&
        !target.known.KnowsContainer(patchlib::kCompactContainerFormat))
        throw MakerError(file + ": decodes no container format this maker writes (" + FormatsText(target.known) + ")");
    return target;
}

TargetFormats FormatsOfRelease(const std::string& folder) {
    // A folder that cannot be opened gives an empty loop and so ends in the MakerError below.
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (SameNameAnyCase(item.path().filename().string(), kPatchLibraryFile) && item.is_regular_file())
            return FormatsOfFile(item.path().string());
    throw MakerError(folder + " holds no " + kPatchLibraryFile +
                     ": the patch from it would be applied by a library whose formats are unknown "
                     "(--formats-of FILE names the library to follow)");
}

}  // namespace patchmaker
