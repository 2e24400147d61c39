// The driver starts a wait dialog's thread for each step and ends it with End(0) right away when
// the step is quick; it keeps no handle to the thread, so a new thread may start while the last
// one is still inside the dialog object that both construct in the same storage.
#include "ui/ProgressDialogs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Installation.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "ui/DialogPlace.h"

namespace {

constexpr int kCycles = 150;

struct WaitDialog {
    const char* name;
    platform::ThreadFunction thread;
    WndDialog& dialog;
};

TEST(DialogRestartTest, ManyQuickStartsAndEndsEachCloseTheirDialogAndNeverEndTheProcess) {
    uitest::InstallationFolder installation;
    uitest::WriteAndOpenMessages();
    for (const WaitDialog& wait : {WaitDialog{"patching", PatchingDialogThread, PatchingDialog},
                                   WaitDialog{"search", SearchDialogThread, SearchDialog}}) {
        std::vector<platform::Thread*> threads;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            platform::Thread* thread = platform::StartThread(wait.thread, nullptr);
            ASSERT_NE(thread, nullptr);
            threads.push_back(thread);
            // Every few cycles the step takes a moment, so starts meet dialogs in every state:
            // not yet constructed, starting up, open, ending.
            if (cycle % 7 == 3) platform::SleepMs(cycle % 3);
            wait.dialog.End(0);
        }
        int ended = 0;
        for (platform::Thread* thread : threads) {
            ended += platform::WaitThread(thread, 60000) ? 1 : 0;
            platform::ReleaseThread(thread);
        }
        EXPECT_EQ(kCycles, ended) << wait.name;
    }
}

TEST(DialogPlaceTest, EntryWaitsUntilThePreviousThreadHasLeftAndGivesUpAtItsBound) {
    DialogPlace place;
    EXPECT_TRUE(place.Enter(0));
    EXPECT_FALSE(place.Enter(50));  // still inside: the storage must not be touched
    std::thread previous([&] { place.Leave(); });
    EXPECT_TRUE(place.Enter(60000));
    previous.join();
    place.Leave();
    EXPECT_TRUE(place.Enter(0));
}

}  // namespace
