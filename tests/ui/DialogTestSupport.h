// Helpers for driving real dialogs in the test process: each dialog runs on a thread of its own,
// as the patcher's wait dialogs do, and the test thread waits for it with generous time-outs.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/WaitUntil.h"

namespace uitest {

using testsupport::WaitUntil;

// Runs `body` on a new thread; `result` holds what it returned once `done` is set.
class DialogThread {
public:
    explicit DialogThread(std::function<INT_PTR()> body)
        : thread_([this, body] {
              threadId = GetCurrentThreadId();
              result = body();
              done = true;
          }) {}
    ~DialogThread() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    bool Finish() {
        return WaitUntil([this] { return done.load(); });
    }

    std::atomic<bool> done{false};
    std::atomic<DWORD> threadId{0};
    INT_PTR result = 0;

private:
    std::thread thread_;
};

}  // namespace uitest
