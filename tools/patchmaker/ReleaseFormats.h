// The formats a patch may use: those that the PATCHW32.dll which will apply it decodes. That is
// the library of the release the patch starts from (the old one for a forward patch, the new one
// for its reverse patch), since the launcher applies a patch with the library it has installed.
#pragma once

#include "patchlib/core/FormatStatement.h"

#include <string>

namespace patchmaker {

constexpr char kPatchLibraryFile[] = "PATCHW32.dll";

struct TargetFormats {
    patchlib::KnownFormats known;
    // Where they come from, in words for the operator: "formats of DIR/PATCHW32.dll: container 1-2; ...".
    std::string followed;
};

// The statement in `file`; a file without one is a library from before the statements, which
// decodes kUnstatedFormats. Throws MakerError for a file that cannot be read, says two things or
// something cut short, or names no container format that the maker writes.
TargetFormats FormatsOfFile(const std::string& file);

// The formats of the PATCHW32.dll at the top of `folder` (its name in any case). A release
// without one is refused: the maker cannot know which library will apply the patch, and guessing
// either way risks a patch every player fails on, or the operator not noticing the library is
// missing; the operator names one with --formats-of instead.
TargetFormats FormatsOfRelease(const std::string& folder);

// "container 1-2; delta 1-4".
std::string FormatsText(const patchlib::KnownFormats& formats);

}  // namespace patchmaker
