// Executable delta data against an old file of fixed content with branches all through it (so
// that the filtered view of the old file is exercised): the first two input bytes give its size.
#include "DeltaInput.h"
#include "patchlib/core/ExecutableDelta.h"

#include <vector>

namespace {

// The seeds of the corpus are deltas against this same content, cut to their first two bytes' size.
const std::vector<uint8_t>& OldContent() {
    static const std::vector<uint8_t> content = [] {
        std::vector<uint8_t> bytes(65536);
        uint32_t state = 1;
        for (size_t i = 0; i < bytes.size(); ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = i % 23 == 0 ? 0xE8 : i % 23 >= 3 && i % 23 <= 4 ? static_cast<uint8_t>(state >> 31 ? 0xFF : 0) : static_cast<uint8_t>(state >> 16);
        }
        return bytes;
    }();
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdelta::ApplyInput(data, size, patchlib::kExecutableDeltaHeaderSize, OldContent(), patchlib::ApplyExecutableDelta);
    return 0;
}
