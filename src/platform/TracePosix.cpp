/*
 * Writes traces to stderr if ELK_TRACE was set, even to nothing, at the first call.
 */
#include <cstdio>
#include <cstdlib>

namespace platform {

void WriteSystemTrace(const char* text) {
    static const bool enabled = std::getenv("ELK_TRACE") != nullptr;
    if (enabled) std::fputs(text, stderr);
}

}  // namespace platform
