#include "patchlib/ProgramCheck.h"

#include "patchlib/win32/VerifiedProgram.h"

bool StartVerifiedProgram(const char* fileName, PROCESS_INFORMATION* started) {
    programcheck::VerifiedProgram program(fileName);
    return program.Verify() && program.Start(started);
}
