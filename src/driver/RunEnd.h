// How a stage of the run ends when it is decided away from Win32: it returns to its caller, or the
// process ends with an exit code. The Win32 front end carries the exit out (EndProcess).
#pragma once

#include "state/ProcessExit.h"

struct RunEnd {
    bool exits = false;
    ExitCode code = ExitCode::Normal;
    MessageTableAtEnd table = MessageTableAtEnd::Close;

    static RunEnd Return() { return RunEnd(); }
    static RunEnd Exit(ExitCode code, MessageTableAtEnd table = MessageTableAtEnd::Close) {
        RunEnd end;
        end.exits = true;
        end.code = code;
        end.table = table;
        return end;
    }
};
