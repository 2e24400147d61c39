// patchlib_kill_helper PATCH N: applies PATCH to the installation in the current directory and
// kills its own process right before the N-th changing file operation, as a power cut or the
// task manager would. Exit code 0 or 1 when it got through (applied or not), 99 when killed.
#include "FaultyFileSystem.h"
#include "patchlib/core/PatchEngine.h"
#include "patchlib/win32/CngCrypto.h"
#include "patchlib/win32/Win32FileSystem.h"

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int killAt = std::atoi(argv[2]);
    patchlib::Win32FileSystem real;
    patchtest::FaultyFileSystem faulty(real, [&](int number, const std::string&, size_t) {
        if (number == killAt) TerminateProcess(GetCurrentProcess(), 99);
        return patchlib::IoStatus::Ok;
    });
    patchlib::CngCrypto crypto;
    return patchlib::PatchEngine(faulty, crypto).Apply(argv[1]) == kPatchApplied ? 0 : 1;
}
