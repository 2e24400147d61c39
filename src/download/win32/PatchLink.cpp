/*
 * Holds the program's one server connection and the way out when the network fails. patchLink is
 * constructed with FatalNetError, which shows a message and ends the process.
 */
#include "download/win32/PatchLink.h"

#include "platform/TraceFormat.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "state/ProcessExit.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "ui/Application.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

StreamLink patchLink(FatalNetError);

void SendToPatchServer(const void* bytes, int length) { patchLink.Send(bytes, length); }

void FatalNetError() {
    // Read first, before later calls can replace the last socket error.
    platform::TraceFormat("%d", platform::LastSocketError());
    // Both threads can meet a fatal failure at once; the process ends only once, the other waits.
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) platform::SleepMs(UINT32_MAX);
    }
    // Without an application object the box simply has no owner.
    HWND owner = application != nullptr ? application->GetMainWindow() : nullptr;
    MessageBoxA(owner, messageTable.Copy(kNoServerMessage).c_str(), "Error Message", MB_ICONHAND);
    EndProcess(ExitCode::NoPatchServer, MessageTableAtEnd::LeftOpen);
}
