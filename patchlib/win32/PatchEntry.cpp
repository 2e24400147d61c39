// PATCHW32.dll: the launcher's entry at ordinal 1 (see PatchLibrary.h).
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/win32/CngCrypto.h"
#include "patchlib/win32/Win32FileSystem.h"

#include <windows.h>

#include <string>

namespace {

void TraceResult(const char* name, int result) {
    std::string text = std::string("PATCHW32: ") + name + ": " + std::to_string(result) + "\r\n";
    OutputDebugStringA(text.c_str());
}

}  // namespace

extern "C" int __stdcall ApplyPatch(const char* patchFileName, int flags, int contract) {
    if (!patchFileName || flags != 0 || contract != kPatchContract) return kPatchBadArguments;
    int result = kPatchInternalError;
    // Nothing may leave a C entry as an exception; the engine has settled its journal by then.
    try {
        patchlib::Win32FileSystem fs;
        patchlib::CngCrypto crypto;
        if (crypto.Ready()) result = patchlib::PatchEngine(fs, crypto).Apply(patchFileName);
    } catch (...) {
    }
    TraceResult(patchFileName, result);
    return result;
}
