// Operator.Key as the library reads it before every patch: a key it accepts must come back as the
// same key from the text the patch maker would write for it.
#include "patchlib/core/OperatorKey.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    patchlib::PublicKey key{}, again{};
    if (!patchlib::ParseOperatorKey(std::string(reinterpret_cast<const char*>(data), size), key)) return 0;
    if (!patchlib::ParseOperatorKey(patchlib::FormatOperatorKey(key), again) || again != key) std::abort();
    return 0;
}
