// Helpers for driving real dialogs in the test process: each dialog runs on a thread of its own,
// as the patcher's wait dialogs do, and the test thread waits for it with generous time-outs.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace uitest {

constexpr auto kPatience = std::chrono::seconds(20);

// Polls `condition` every 5 ms until it holds or kPatience has passed.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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

    bool Finish() { return WaitUntil([this] { return done.load(); }); }

    std::atomic<bool> done{false};
    std::atomic<DWORD> threadId{0};
    INT_PTR result = 0;

private:
    std::thread thread_;
};

}  // namespace uitest
