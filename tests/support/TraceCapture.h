// Catches the debug traces (platform::Trace) while it lives, in the order written, from any
// thread. The trace sink is one for the process, so one capture at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Traces() const;
    // The traces so far, forgotten by the capture.
    std::vector<std::string> Take();
    void Clear();
    std::size_t Size() const;
    bool Traced(const std::string& text) const { return Count(text) > 0; }
    std::size_t Count(const std::string& text) const;
};

}  // namespace testsupport
