#include "driver/win32/PatchApply.h"

#include <windows.h>

#include <string>

#include "launch/LauncherFolder.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/ProgramCheck.h"
#include "platform/win32/Handles.h"

namespace {

// The library is loaded for each patch and released after it, so that a patch may replace the
// library for the patches that follow. It is loaded by its full path in the program's folder: the
// search path (the current directory among others) could offer another file of that name.
class LibraryModule {
public:
    LibraryModule() {
        char path[MAX_PATH + 16];
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        CutToFolder(path);
        if (path[0] == '\0') return;
        module_ = platform::Module(LoadLibraryA((std::string(path) + "\\PATCHW32.dll").c_str()));
    }

    template <typename Function>
    Function Entry(int ordinal) const {
        if (!module_) return nullptr;
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(module_.Get(), MAKEINTRESOURCEA(ordinal))));
    }

private:
    platform::Module module_;
};

int CallLibrary(const LibraryModule& library, const char* fileName, uint32_t from, uint32_t to) {
    if (auto between = library.Entry<PatchApplyBetweenFunction>(kPatchBetweenOrdinal))
        return between(fileName, from, to);
    // A library with ordinal 1 alone cannot check the versions; the launcher has checked what it can.
    return library.Entry<PatchApplyFunction>(kPatchEntryOrdinal)(fileName, 0, kPatchContract);
}

}  // namespace

ApplyOutcome ApplyLibraryPatch(const char* fileName, uint32_t from, uint32_t to) {
    ApplyOutcome outcome;
    LibraryModule library;
    if (!library.Entry<PatchApplyFunction>(kPatchEntryOrdinal) &&
        !library.Entry<PatchApplyBetweenFunction>(kPatchBetweenOrdinal)) {
        outcome.failure = ApplyFailure::LibraryMissing;
        return outcome;
    }
    for (int call = 0; call < 2; ++call) {
        outcome.libraryCode = CallLibrary(library, fileName, from, to);
        if (outcome.libraryCode == kPatchApplied) return outcome;
    }
    outcome.failure = ApplyFailure::LibraryRefused;
    return outcome;
}

ApplyOutcome StartPatchProgram(const char* fileName) {
    ApplyOutcome outcome;
    PROCESS_INFORMATION started{};
    switch (StartVerifiedProgram(fileName, &started)) {
    case ProgramVerdict::Ok: {
        // Taken only to be released: the patcher does not wait for the program it started.
        platform::KernelHandle thread(started.hThread), process(started.hProcess);
        break;
    }
    case ProgramVerdict::SignatureInvalid:
        outcome.failure = ApplyFailure::SignatureInvalid;
        break;
    case ProgramVerdict::PublisherNotTrusted:
        outcome.failure = ApplyFailure::PublisherNotTrusted;
        break;
    case ProgramVerdict::Unreadable:
    case ProgramVerdict::NotStarted:
        outcome.failure = ApplyFailure::ProgramNotStarted;
        break;
    }
    return outcome;
}
