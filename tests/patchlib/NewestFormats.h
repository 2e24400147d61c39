// The patch maker's options for tests whose installations hold no PATCHW32.dll.
#pragma once

#include "PatchMaker.h"
#include "StandInLibrary.h"
#include "patchlib/core/FormatStatement.h"

namespace patchtest {

// For installations that hold no PATCHW32.dll: both patches follow this library's own formats.
inline patchmaker::MakeOptions NewestFormats(const std::filesystem::path& folder,
                                             patchmaker::MakeOptions options = patchmaker::MakeOptions()) {
    const std::filesystem::path file = folder / "newest-library.dll";
    WriteStandInLibrary(file, patchlib::kFormatStatement);
    options.formatsOf = file.string();
    return options;
}

}  // namespace patchtest
