// The servers' log: one line per event on stderr, "<UTC time> <LEVEL> <text>", with the
// time in ISO 8601 to the millisecond, so that a service manager's journal and a plain file
// read the same.
#pragma once

#include <string>

enum class LogLevel { Info, Warning, Error };

void LogLine(LogLevel level, const std::string& text);

// The same from a printf format.
void LogFormat(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same for one connection: "#<id> <peer>: <text>".
void LogConnection(LogLevel level, int id, const std::string& peer, const std::string& text);
