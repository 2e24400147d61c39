// Executable delta data against an old file of fixed content: the first two input bytes give the
// size of the prefix of it that is the old file. Each input is tried against a 32-bit image and a
// 64-bit one, whose remapped views differ.
#include "DeltaInput.h"
#include "patchlib/core/ExecutableDelta.h"
#include "tests/patchlib/FakePe.h"

#include <vector>

namespace {

// The seeds of the corpus are deltas against (prefixes of) these same contents: program images
// with relocations, so that the old file's remapped view is exercised whole.
std::vector<uint8_t> Image(size_t codeSize, bool wide) {
    std::string image = patchtest::FakePe(1, codeSize, wide).Link();
    return std::vector<uint8_t>(image.begin(), image.end());
}

const std::vector<uint8_t> kNarrow = Image(0xC000, false), kWide = Image(0x6000, true);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const std::vector<uint8_t>* old : {&kNarrow, &kWide})
        fuzzdelta::ApplyInput(data, size, patchlib::kExecutableDeltaHeaderSize, *old, patchlib::ApplyExecutableDelta);
    return 0;
}
