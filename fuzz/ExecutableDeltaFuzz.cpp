// Executable delta data against an old file of fixed content: the first two input bytes give the
// size of the prefix of it that is the old file.
#include "DeltaInput.h"
#include "patchlib/core/ExecutableDelta.h"
#include "tests/patchlib/FakePe.h"

#include <vector>

namespace {

// The seeds of the corpus are deltas against (prefixes of) this same content: a 32-bit program
// image with relocations, so that the old file's remapped view is exercised whole.
const std::vector<uint8_t>& OldContent() {
    static const std::vector<uint8_t> content = [] {
        std::string image = patchtest::FakePe(1, 0xC000).Link();
        return std::vector<uint8_t>(image.begin(), image.end());
    }();
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzdelta::ApplyInput(data, size, patchlib::kExecutableDeltaHeaderSize, OldContent(), patchlib::ApplyExecutableDelta);
    return 0;
}
