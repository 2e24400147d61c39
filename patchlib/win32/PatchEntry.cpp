// PATCHW32.dll: the launcher's entries at ordinals 1 and 2 (see PatchLibrary.h).
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/FormatStatement.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/win32/CngCrypto.h"
#include "patchlib/win32/Win32FileSystem.h"
#include "platform/TraceFormat.h"

namespace {

// Kept in the file, though nothing here reads it: the patch maker finds it there.
[[gnu::used]] const char* const kStatedFormats = patchlib::kFormatStatement;

// Nothing may leave a C entry as an exception; the engine has settled its journal by then.
int Run(const char* patchFileName, const patchlib::ExpectedVersions* expected) {
    int result = kPatchInternalError;
    try {
        patchlib::Win32FileSystem fs;
        patchlib::CngCrypto crypto;
        if (crypto.Ready()) {
            patchlib::PatchEngine engine(fs, crypto);
            result = expected ? engine.Apply(patchFileName, *expected) : engine.Apply(patchFileName);
            if (engine.JournalSetAside())
                platform::TraceFormat("PATCHW32: %s damaged or not matching the installation: set aside as %s\r\n",
                                      patchlib::kJournalName, patchlib::kJournalSetAsideName);
        }
    } catch (...) {
    }
    platform::TraceFormat("PATCHW32: %s: %d\r\n", patchFileName, result);
    return result;
}

}  // namespace

extern "C" int __stdcall ApplyPatch(const char* patchFileName, int flags, int contract) {
    if (!patchFileName || flags != 0 || contract != kPatchContract) return kPatchBadArguments;
    return Run(patchFileName, nullptr);
}

extern "C" int __stdcall ApplyPatchBetween(const char* patchFileName, unsigned fromVersion, unsigned toVersion) {
    if (!patchFileName) return kPatchBadArguments;
    const patchlib::ExpectedVersions expected{fromVersion, toVersion};
    return Run(patchFileName, &expected);
}
