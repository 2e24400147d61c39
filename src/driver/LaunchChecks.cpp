/*
 * Ends the process with the Refused code when a top-level window of either class already exists.
 */
#include "driver/LaunchChecks.h"

#include <windows.h>

#include "driver/ProcessExit.h"

void RefuseSecondStart() {
    if (FindWindowA("DarovIVClass", nullptr) != nullptr) EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
    if (FindWindowA("AppClass", nullptr) != nullptr) EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
}
