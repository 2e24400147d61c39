// Delta data against an old file of fixed content: the first two input bytes give its size.
#include "DeltaInput.h"
#include "patchlib/core/Delta.h"

#include <vector>

namespace {

// The seeds of the corpus are deltas against this same content.
const std::vector<uint8_t>& OldContent() {
    static const std::vector<uint8_t> content = [] {
        std::vector<uint8_t> bytes(65536);
        uint32_t state = 1;
        for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
        return bytes;
    }();
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdelta::ApplyInput(data, size, patchlib::kDeltaHeaderSize, OldContent(), patchlib::ApplyDelta);
    return 0;
}
