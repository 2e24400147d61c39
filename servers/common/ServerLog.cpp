/*
 * Formats the servers' log lines and writes them to stderr; LogConnection and LogFormat build
 * their text and pass it on to LogLine.
 */
#include "ServerLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

void LogLine(LogLevel level, const std::string& text) {
    using namespace std::chrono;
    // Seconds and milliseconds both come from this one reading. Two readings could straddle a
    // second and pair the old second with the new fraction.
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long millis = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const char* name = level == LogLevel::Info ? "INFO" : level == LogLevel::Warning ? "WARNING" : "ERROR";
    // One write per line, so that lines never mix when stderr is shared.
    std::fprintf(stderr, "%s.%03ldZ %s %s\n", stamp, millis, name, text.c_str());
}

void LogConnection(LogLevel level, int id, const std::string& peer, const std::string& text) {
    LogLine(level, "#" + std::to_string(id) + " " + peer + ": " + text);
}

void LogFormat(LogLevel level, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Text past 1023 characters is cut off, and the result is still terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    LogLine(level, text);
}
