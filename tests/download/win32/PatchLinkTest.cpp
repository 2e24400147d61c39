// patchLink's fatal exit: the player is told (message 85) and the run ends with 233.
#include "Workspace.h"

#include "download/LoopbackPeer.h"
#include "download/win32/PatchLink.h"
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs in the child process of EXPECT_EXIT. Exit codes 1 (no connection) and 2 (Receive came back)
// keep those outcomes apart from the expected 233, and the watcher dismisses the error box, which
// would otherwise hold the child.
void ReceiveUntilThePeerCloses() {
    platform::SetTraceSink([](const char* text) { std::fputs(text, stderr); });
    ErrorBoxWatcher watcher(true);
    LoopbackPeer peer({PauseMs(100), CloseNow()});
    if (!ConnectLink(patchLink, peer.Port())) std::exit(1);
    unsigned char byte;
    patchLink.Receive(&byte, 1);
    std::exit(2);
}

TEST(PatchLinkTest, APeerThatClosesEndsTheProgramWithMessage85AndExitCode233) {
    Workspace workspace;
    EXPECT_EXIT(ReceiveUntilThePeerCloses(), ::testing::ExitedWithCode(233), "error box: Message 85");
    patchLink.Disconnect();
}

}  // namespace
