// The program under test and every process it starts, held in one job object so that nothing the
// run started outlives it (a text editor opened for release notes, a patch program), and so that
// their windows can be told from those of other programs in the same Wine session.
#pragma once

#include <windows.h>

#include <string>

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { Reset(nullptr); }
    void Reset(HANDLE handle) {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

class WatchedProcess {
public:
    // Returns "" or why the program could not be started.
    std::string Start(const std::wstring& program, const std::wstring& commandLine, const std::wstring& directory);

    DWORD Id() const { return id_; }
    bool Ended() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0; }
    DWORD ExitCode() const;
    // The program or one of the processes it started (the job holds exactly those).
    bool InFamily(DWORD processId) const;
    bool FamilyAlive() const;
    void TerminateFamily();

private:
    OwnedHandle job_;
    OwnedHandle process_;
    DWORD id_ = 0;
};
