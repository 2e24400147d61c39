/*
 * Starts a program inside a kill-on-close job object and then answers through that job who belongs
 * to it, whether a member still runs, and how to end them together. Start has to succeed first,
 * because the other methods rely on the job, process handle and id it stores.
 */
#include "WatchedProcess.h"

#include <vector>

std::string WatchedProcess::Start(const std::wstring& program, const std::wstring& commandLine,
                                  const std::wstring& directory) {
    job_.Reset(CreateJobObjectW(nullptr, nullptr));
    if (!job_.Get()) return "cannot create a job object";
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    // Suspended until it is in the job, so that not even its first child can escape.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info))
        return "cannot start the program (error " + std::to_string(GetLastError()) + ")";
    process_.Reset(info.hProcess);
    OwnedHandle thread(info.hThread);
    id_ = info.dwProcessId;
    if (!AssignProcessToJobObject(job_.Get(), info.hProcess)) {
        // The process is still suspended and outside the job, so closing the job would not end it.
        TerminateProcess(info.hProcess, 1);
        return "cannot put the program into its job";
    }
    ResumeThread(info.hThread);
    return "";
}

DWORD WatchedProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.Get(), &code);
    return code;
}

bool WatchedProcess::InFamily(DWORD processId) const {
    if (processId == id_) return true;
    // A process that has gone or cannot be opened counts as outside the family.
    OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    BOOL inJob = FALSE;
    return process.Get() && IsProcessInJob(process.Get(), job_.Get(), &inJob) && inJob;
}

bool WatchedProcess::FamilyAlive() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job_.Get(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                  nullptr))
        return accounting.ActiveProcesses > 0;
    // Without figures from the job, the first process alone decides.
    return !Ended();
}

void WatchedProcess::TerminateFamily() {
    if (job_.Get()) TerminateJobObject(job_.Get(), 1);
    // Termination is asynchronous; the wait, at most five seconds, lets ExitCode read a final code
    // rather than STILL_ACTIVE.
    if (process_.Get()) WaitForSingleObject(process_.Get(), 5000);
}
