#include "texts/MessageTemplate.h"

#include <cstring>

namespace {

// Length of the conversion at `conversion` (just past its '%') and the kind of argument it takes, or 0
// when it is not one this program passes arguments for.
std::size_t Conversion(const char* conversion, char& kind) {
    const char* p = conversion;
    while (*p == '-' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p;
    }
    const char size = (*p == 'h' || *p == 'l') ? *p++ : '\0';
    if (*p == 's' && size != 'l') {
        kind = 's';
    } else if (*p != '\0' && std::strchr("diuxXc", *p) != nullptr) {
        kind = 'n';
    } else {
        return 0;
    }
    return static_cast<std::size_t>(p + 1 - conversion);
}

}  // namespace

std::string FitToArguments(const char* text, const char* kinds) {
    std::string fitted;
    for (const char* p = text; *p != '\0';) {
        if (*p != '%') {
            fitted += *p++;
            continue;
        }
        if (p[1] == '%') {
            fitted += "%%";
            p += 2;
            continue;
        }
        char kind = '\0';
        const std::size_t length = Conversion(p + 1, kind);
        if (length != 0 && *kinds == kind) {
            fitted.append(p, length + 1);
            ++kinds;
            p += length + 1;
        } else {
            fitted += "%%";
            ++p;
        }
    }
    return fitted;
}
