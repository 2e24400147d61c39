// Waits on a condition instead of sleeping a fixed time: a wait ends as soon as its condition
// holds, so the time-out can be generous and only a broken build ever waits that long.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

constexpr std::chrono::milliseconds kPatience{30000};

// Polls `condition` every few milliseconds: true once it holds, false when `patience` passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience);

}  // namespace testsupport
