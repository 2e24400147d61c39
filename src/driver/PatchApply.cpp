/*
 * Applies a patch file through the library, loaded only for the length of one call, or starts it
 * as a program once StartVerifiedProgram accepts it. Both report plain success or failure.
 */
#include "driver/PatchApply.h"

#include <windows.h>

#include "patchlib/PatchLibrary.h"
#include "patchlib/ProgramCheck.h"
#include "platform/Platform.h"

namespace {

// The library is loaded for each patch and released after it, so that a patch may replace the
// library for the patches that follow.
class LibraryModule {
public:
    explicit LibraryModule(const char* name) : module_(LoadLibraryA(name)) {}
    ~LibraryModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    // A copy would free the same module twice.
    LibraryModule(const LibraryModule&) = delete;
    LibraryModule& operator=(const LibraryModule&) = delete;

    PatchApplyFunction Entry() const {
        if (module_ == nullptr) return nullptr;
        // The entry is looked up by ordinal, which MAKEINTRESOURCEA packs into the name argument.
        return reinterpret_cast<PatchApplyFunction>(
            reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(kPatchEntryOrdinal))));
    }

private:
    HMODULE module_;
};

}  // namespace

bool ApplyLibraryPatch(const char* fileName) {
    LibraryModule library("PATCHW32.dll");
    PatchApplyFunction apply = library.Entry();
    if (apply == nullptr) {
        platform::Trace("PATCHW32.dll cannot be used\r\n");
        return false;
    }
    // The second call runs only when the first did not return kPatchApplied. The library stays
    // loaded until both are over.
    return apply(fileName, 0, kPatchContract) == kPatchApplied || apply(fileName, 0, kPatchContract) == kPatchApplied;
}

bool StartPatchProgram(const char* fileName) {
    PROCESS_INFORMATION started{};
    if (!StartVerifiedProgram(fileName, &started)) return false;
    // Closing the handles does not stop the program; it only gives up this process's references to
    // it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}
