// A program file held open from its check to its start (see ProgramCheck.h).
#pragma once

#include <windows.h>

#include "patchlib/ProgramCheck.h"
#include "platform/win32/Handles.h"

#include <string>

namespace programcheck {

class VerifiedProgram {
public:
    explicit VerifiedProgram(const char* fileName);
    VerifiedProgram(const VerifiedProgram&) = delete;
    VerifiedProgram& operator=(const VerifiedProgram&) = delete;

    // Ok once the file has passed every check; the file is then locked against change. A failed
    // check is not run again.
    ProgramVerdict Verify();
    // Starts the verified program; false when it has not been verified or does not start.
    bool Start(PROCESS_INFORMATION* started);

private:
    bool CheckOwnDigests();
    ProgramVerdict CheckTrust();

    std::string fileName_;
    platform::KernelHandle file_;
    bool verified_ = false;
    ProgramVerdict failure_ = ProgramVerdict::Ok;
};

}  // namespace programcheck
