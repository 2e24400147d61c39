/*
 * Exercises dialogs that run on threads of their own while the test steers them from outside. Each
 * dialog holds a slot in the process-wide DialogRegistry, through which a test finds its window.
 * Command handlers note their name and thread in shared lists under a lock. A dialog is ended by
 * End or by its close box, after which Finish must succeed before the thread's result is read.
 */
#include "ui/WndDialog.h"

#include "support/OwnWindow.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "ui/Resources.h"

namespace {

using uitest::DialogThread;
using uitest::WaitUntil;

// The registry is process-wide and never forgets a command, so every test registers values of
// its own (all of them unused by the templates).
std::mutex callsLock;
// Entries of calls and callThreads belong together by position; both are touched only while
// callsLock is held.
std::vector<std::string> calls;
std::vector<DWORD> callThreads;

// Runs on whichever thread handles the command, which is how a test learns where a handler was
// run.
void Record(const char* name) {
    std::lock_guard<std::mutex> guard(callsLock);
    calls.push_back(name);
    callThreads.push_back(GetCurrentThreadId());
}

std::vector<std::string> TakeCalls() {
    std::lock_guard<std::mutex> guard(callsLock);
    std::vector<std::string> taken;
    // Swapping empties the shared list in the same locked step, so no call is lost or reported
    // twice.
    taken.swap(calls);
    callThreads.clear();
    return taken;
}

// Null if the window does not appear before WaitUntil gives up, so callers assert on the result.
HWND OpenWindow(uint32_t index) {
    HWND window = nullptr;
    WaitUntil([&] {
        window = DialogRegistry::Instance().DialogWindow(index);
        return window != nullptr;
    });
    return window;
}

// Constructs a search-template dialog on its own thread, lets `setup` register commands, runs it.
struct ThreadDialog {
    explicit ThreadDialog(void (*setup)(WndDialog&) = nullptr)
        : thread([this, setup] {
              WndDialog dialog(IDD_SEARCH, nullptr);
              object = &dialog;
              if (setup) {
                  setup(dialog);
              }
              index = dialog.GetIndex();
              // Set last: the constructor waits for this atomic flag and then reads the index,
              // which must be written by then.
              constructed = true;
              return dialog.Run(WndDialog::DialogProc);
          }) {
        WaitUntil([this] { return constructed.load(); });
        window = OpenWindow(index);
    }

    std::atomic<bool> constructed{false};
    uint32_t index = 0;
    // Points to a local of the thread's function, so it can be used only until Run has returned
    // there.
    WndDialog* object = nullptr;
    HWND window = nullptr;
    // Declared last so that the fields above are initialised before the thread starts writing
    // them; a later initialiser would overwrite what it had stored.
    DialogThread thread;
};

TEST(WndDialogTest, SameCommandInTwoDialogsRunsBothHandlersInSlotOrder) {
    ThreadDialog first([](WndDialog& d) { d.AddCommand(40001, [] { Record("first"); }); });
    ThreadDialog second([](WndDialog& d) { d.AddCommand(40001, [] { Record("second"); }); });
    ASSERT_TRUE(first.window && second.window);
    // Handlers run in slot order, so the expected sequence below depends on the first dialog
    // having the lower slot.
    ASSERT_LT(first.index, second.index);
    TakeCalls();

    for (HWND receiver : {second.window, first.window}) {
        SendMessageA(receiver, WM_COMMAND, 40001, 0);
        const DWORD receiverThread =
            receiver == first.window ? first.thread.threadId.load() : second.thread.threadId.load();
        {
            std::lock_guard<std::mutex> guard(callsLock);
            // Both handlers run on the thread of the window that got the command, even the handler
            // that the other dialog registered.
            EXPECT_EQ(callThreads, std::vector<DWORD>(2, receiverThread));
        }
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"first", "second"}));
    }
    first.object->End(0);
    second.object->End(0);
    EXPECT_TRUE(first.thread.Finish() && second.thread.Finish());
}

TEST(WndDialogTest, CommandWithNotificationCodeDoesNotMatchThePlainIdentifier) {
    ThreadDialog dialog([](WndDialog& d) { d.AddCommand(40002, [] { Record("plain"); }); });
    ASSERT_TRUE(dialog.window);
    TakeCalls();
    // The whole wParam counts: BN_DOUBLECLICKED is 5, so this sends 5 * 65536 + 40002 = 367682. A
    // plain click has code 0 and equals the identifier.
    SendMessageA(dialog.window, WM_COMMAND, MAKEWPARAM(40002, BN_DOUBLECLICKED), 0);
    EXPECT_TRUE(TakeCalls().empty());
    SendMessageA(dialog.window, WM_COMMAND, 40002, 0);
    EXPECT_EQ(TakeCalls().size(), 1u);
    dialog.object->End(0);
    EXPECT_TRUE(dialog.thread.Finish());
}

TEST(WndDialogTest, CloseBoxEndsWithResultOneAndRunsNoHandler) {
    // A handler for IDCANCEL is registered to show that the close box does not pass through the
    // commands.
    ThreadDialog dialog([](WndDialog& d) { d.AddCommand(IDCANCEL, [] { Record("cancel"); }); });
    ASSERT_TRUE(dialog.window);
    TakeCalls();
    PostMessageA(dialog.window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(dialog.thread.Finish());
    EXPECT_EQ(dialog.thread.result, 1);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST(WndDialogTest, EndFromAnotherThreadGivesItsResult) {
    ThreadDialog dialog;
    ASSERT_TRUE(dialog.window);
    dialog.object->End(7);
    ASSERT_TRUE(dialog.thread.Finish());
    EXPECT_EQ(dialog.thread.result, 7);
}

TEST(WndDialogTest, EndBeforeRunClosesTheDialogAsSoonAsItOpens) {
    std::atomic<WndDialog*> object{nullptr};
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> index{0};
    DialogThread thread([&]() -> INT_PTR {
        WndDialog dialog(IDD_SEARCH, nullptr);
        index = dialog.GetIndex();
        object = &dialog;
        // Holds the thread between construction and Run until End has been called, which fixes the
        // order under test.
        WaitUntil([&] { return ended.load(); });
        return dialog.Run(WndDialog::DialogProc);
    });
    ASSERT_TRUE(WaitUntil([&] { return object.load() != nullptr; }));
    object.load()->End(5);
    ended = true;
    ASSERT_TRUE(thread.Finish());
    EXPECT_EQ(thread.result, 5);
    EXPECT_NE(DialogRegistry::Instance().DialogWindow(index), nullptr);  // it did open
}

// A process-wide dialog is renewed in place by each of its threads; the driver's End may come
// before the thread has constructed it, or after the previous dialog of that place is gone.
enum class Before { Nothing, EndedTwice, ClosedByCloseBoxThenEnded };

struct RenewCase {
    Before before;
    bool closedAtOnce;
};

// An End is used up by the dialog it finds in place, even if the close box has already shut it.
// With no dialog yet, or after one that End has already ended, it is kept for the next one, which
// then closes with 9.
TEST(WndDialogTest, EndBeforeConstructionReachesTheNextDialogConstructedInPlace) {
    const RenewCase cases[] = {
        {Before::Nothing, true},
        {Before::EndedTwice, true},
        {Before::ClosedByCloseBoxThenEnded, false},
    };
    for (const RenewCase& c : cases) {
        WndDialog* place = new WndDialog;  // never deleted, as the patcher's own
        auto renewAndRun = [place]() -> INT_PTR {
            // Destroys and rebuilds the object in the same storage, so the pointer stays usable
            // and a pending End has to survive the destruction.
            place->~WndDialog();
            new (place) WndDialog(IDD_SEARCH, nullptr);
            return place->Run(WndDialog::DialogProc);
        };
        if (c.before != Before::Nothing) {
            // Slots are given out in order, so the count before the thread starts is the index its
            // dialog will get.
            const uint32_t slot = DialogRegistry::Instance().DialogCount();
            DialogThread previous(renewAndRun);
            HWND window = OpenWindow(slot);
            ASSERT_TRUE(window);
            if (c.before == Before::EndedTwice) {
                place->End(0);
            } else {
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
            ASSERT_TRUE(previous.Finish());
        }
        place->End(9);  // the End meant for the dialog of the thread about to start

        const uint32_t slot = DialogRegistry::Instance().DialogCount();
        DialogThread next(renewAndRun);
        if (c.closedAtOnce) {
            ASSERT_TRUE(next.Finish());
            EXPECT_EQ(next.result, 9);
        } else {
            HWND window = OpenWindow(slot);
            ASSERT_TRUE(window);
            EXPECT_FALSE(next.done);
            // A result other than 9 proves that this End, not the earlier one, closed the dialog.
            place->End(3);
            ASSERT_TRUE(next.Finish());
            EXPECT_EQ(next.result, 3);
        }
    }
}

TEST(WndDialogTest, ThreeConstructionsInOnePlaceHoldThreeSlotsAndEndClosesOnlyTheLast) {
    WndDialog* place = new WndDialog;
    std::vector<std::unique_ptr<DialogThread>> threads;
    std::vector<HWND> windows;
    const uint32_t firstSlot = DialogRegistry::Instance().DialogCount();
    for (int n = 0; n < 3; ++n) {
        threads.push_back(std::make_unique<DialogThread>([place]() -> INT_PTR {
            place->~WndDialog();
            new (place) WndDialog(IDD_SEARCH, nullptr);
            return place->Run(WndDialog::DialogProc);
        }));
        // Waiting for each window before the next round makes the slots follow the order of the
        // loop.
        windows.push_back(OpenWindow(firstSlot + n));
        ASSERT_TRUE(windows.back());
    }
    EXPECT_EQ(DialogRegistry::Instance().DialogCount(), firstSlot + 3);
    // The place now stands for the last dialog alone; the first two still run but can no longer be
    // reached through it, so they are closed by their windows below.
    EXPECT_EQ(place->GetIndex(), firstSlot + 2);

    place->End(4);
    ASSERT_TRUE(threads[2]->Finish());
    EXPECT_EQ(threads[2]->result, 4);
    EXPECT_FALSE(threads[0]->done || threads[1]->done);
    for (int n = 0; n < 2; ++n) {
        PostMessageA(windows[n], WM_CLOSE, 0, 0);
        ASSERT_TRUE(threads[n]->Finish());
        EXPECT_EQ(threads[n]->result, 1);
    }
}

TEST(WndDialogTest, FailedStartReleasesTheStartLock) {
    DialogThread failing([] {
        WndDialog dialog(999, nullptr);  // no such template
        return dialog.Run(WndDialog::DialogProc);
    });
    ASSERT_TRUE(failing.Finish());
    // -1 is what DialogBoxParam returns when the dialog cannot be created.
    EXPECT_EQ(failing.result, -1);

    // Another thread can start a dialog afterwards; with the lock still held it would block.
    ThreadDialog next;
    ASSERT_TRUE(next.window);
    next.object->End(0);
    EXPECT_TRUE(next.thread.Finish());
}

// The missing-template box is answered from another thread, as a player would.
void AnswerMissingTemplateBox(WPARAM answer) {
    std::thread([answer] {
        HWND box = nullptr;
        WaitUntil([&] {
            box = testsupport::FindOwnWindow("#32770", "Error in WndDialog.");
            return box != nullptr;
        });
        PostMessageA(box, WM_COMMAND, answer, 0);
    }).detach();
}

TEST(WndDialogTest, MissingTemplateBoxCancelThrowsAndOkGoesOn) {
    AnswerMissingTemplateBox(IDCANCEL);
    const uint32_t slots = DialogRegistry::Instance().DialogCount();
    EXPECT_THROW(WndDialog(0, nullptr), WndDialogException);
    // A constructor that throws must not take a slot, which is why the dialog built after it gets
    // exactly this index.
    EXPECT_EQ(DialogRegistry::Instance().DialogCount(), slots);

    AnswerMissingTemplateBox(IDOK);
    WndDialog dialog(0, nullptr);
    EXPECT_EQ(dialog.GetIndex(), slots);
}

}  // namespace
