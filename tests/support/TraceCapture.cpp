/*
 * Keeps the text of each trace in one process-wide list that Catch fills and the TraceCapture
 * methods read. One mutex guards the list, and Traces returns a copy, so callers read it without
 * the lock.
 */
#include "support/TraceCapture.h"

#include "platform/Trace.h"

#include <algorithm>
#include <mutex>

namespace testsupport {
namespace {

// The sink is a plain function, so what it catches lives here.
std::mutex lock;
std::vector<std::string> caught;

void Catch(const char* text) {
    std::lock_guard<std::mutex> guard(lock);
    caught.emplace_back(text);
}

}  // namespace

TraceCapture::TraceCapture() {
    Clear();
    platform::SetTraceSink(Catch);
}

TraceCapture::~TraceCapture() {
    platform::SetTraceSink(nullptr);
    Clear();
}

std::vector<std::string> TraceCapture::Traces() const {
    std::lock_guard<std::mutex> guard(lock);
    return caught;
}

std::vector<std::string> TraceCapture::Take() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> taken;
    // Swapping under the lock reads and empties in one step, so a trace from another thread falls
    // in this result or a later one.
    taken.swap(caught);
    return taken;
}

void TraceCapture::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    caught.clear();
}

std::size_t TraceCapture::Size() const {
    std::lock_guard<std::mutex> guard(lock);
    return caught.size();
}

std::size_t TraceCapture::Count(const std::string& text) const {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<std::size_t>(std::count(caught.begin(), caught.end(), text));
}

}  // namespace testsupport
