// A program file held open from its check to its start (see ProgramCheck.h).
#pragma once

#include <windows.h>

#include <string>

namespace programcheck {

class VerifiedProgram {
public:
    explicit VerifiedProgram(const char* fileName);
    ~VerifiedProgram();
    VerifiedProgram(const VerifiedProgram&) = delete;
    VerifiedProgram& operator=(const VerifiedProgram&) = delete;

    // True once the file has passed every check; the file is then locked against change.
    bool Verify();
    // Starts the verified program; false when it has not been verified or does not start.
    bool Start(PROCESS_INFORMATION* started);

private:
    bool CheckOwnDigests();
    bool CheckTrust();

    std::string fileName_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool verified_ = false;
};

}  // namespace programcheck
