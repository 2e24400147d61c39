// The number at the start of a line of Security.Chk or Version.Txt.
#pragma once

#include <cstdint>

// Leading white space skipped, an optional sign, then decimal digits up to the first other
// character; no digits give 0. The value is taken modulo 2^32 (a negative number in two's
// complement), so that an over-long line has a defined value and a size above 2 GB still
// compares with the low 32 bits of the file's size.
uint32_t LeadingNumber(const char* text);
