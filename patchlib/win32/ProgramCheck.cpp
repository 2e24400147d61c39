/*
 * Checks a program file and starts it only on Ok, with one VerifiedProgram living across both
 * steps.
 */
#include "patchlib/ProgramCheck.h"

#include "patchlib/win32/VerifiedProgram.h"

ProgramVerdict StartVerifiedProgram(const char* fileName, PROCESS_INFORMATION* started) {
    programcheck::VerifiedProgram program(fileName);
    ProgramVerdict verdict = program.Verify();
    if (verdict != ProgramVerdict::Ok) return verdict;
    return program.Start(started) ? ProgramVerdict::Ok : ProgramVerdict::NotStarted;
}
