// printf-style debug traces; the texts are short, so a fixed buffer holds them.
#pragma once

void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
