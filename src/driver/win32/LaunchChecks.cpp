/*
 * FindWindowA gets no title here, so a top-level window of either class is enough, whatever its
 * caption.
 */
#include "driver/win32/LaunchChecks.h"

#include <windows.h>

#include "state/ProcessExit.h"

void RefuseSecondStart() {
    if (FindWindowA("DarovIVClass", nullptr) != nullptr) EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
    if (FindWindowA("AppClass", nullptr) != nullptr) EndProcess(ExitCode::Refused, MessageTableAtEnd::LeftOpen);
}
