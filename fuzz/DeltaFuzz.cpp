// Delta data against an old file of fixed content: the first two input bytes give its size.
// The small delta keeps no sizes of its own; for it (the third byte its format) the three bytes
// after the format give the new size, and the delta is the format byte and what follows them.
#include "DeltaInput.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/SmallDelta.h"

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

void ApplySmallDeltaInput(const uint8_t* data, size_t size) {
    size_t oldSize = data[0] | data[1] << 8;
    uint64_t newSize = data[3] | data[4] << 8 | data[5] << 16;
    if (oldSize > OldContent().size() || newSize > (1 << 20)) return;
    std::vector<uint8_t> bytes{patchlib::kSmallDeltaFormat};
    bytes.insert(bytes.end(), data + 6, data + size);
    patchlib::MemoryInputFile old(OldContent().data(), oldSize), delta(bytes.data(), bytes.size());
    fuzzdelta::Discard out;
    patchlib::ApplyDelta(delta, 0, bytes.size(), old, newSize, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 6 && data[2] == patchlib::kSmallDeltaFormat) ApplySmallDeltaInput(data, size);
    else fuzzdelta::ApplyInput(data, size, patchlib::kDeltaHeaderSize, OldContent(), patchlib::ApplyDelta);
    return 0;
}
