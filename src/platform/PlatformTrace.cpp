/*
 * Routes each trace to the installed sink, else to the system; one atomic load serves both test
 * and call.
 */
#include "platform/Trace.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TraceSink> traceSink{nullptr};
}

void SetTraceSink(TraceSink sink) { traceSink.store(sink); }

void WriteSystemTrace(const char* text);

void Trace(const char* text) {
    if (TraceSink sink = traceSink.load()) {
        sink(text);
        return;
    }
    WriteSystemTrace(text);
}

}  // namespace platform
