/*
 * Builds the number digit by digit in unsigned arithmetic, which wraps: "4294967297" gives 1 and
 * "-1" gives 4294967295.
 */
#include "launch/LeadingNumber.h"

#include <cctype>

uint32_t LeadingNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    return negative ? 0u - value : value;
}
