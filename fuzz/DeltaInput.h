// The input of the delta fuzz targets: two bytes giving the size of the old file (a prefix of
// fixed content that the corpus seeds were made against), then the delta data, whose new size
// sits where both delta formats keep it.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/MemoryFile.h"

#include <vector>

namespace fuzzdelta {

class Discard : public patchlib::OutputFile {
public:
    patchlib::IoStatus Write(const void*, size_t) override { return patchlib::IoStatus::Ok; }
    patchlib::IoStatus Commit() override { return patchlib::IoStatus::Ok; }
};

using ApplyFunction = PatchResult (*)(patchlib::InputFile& container, uint64_t offset, uint64_t size,
                                      patchlib::InputFile& old, uint64_t newSize, patchlib::OutputFile& out);

inline void ApplyInput(const uint8_t* data, size_t size, size_t headerSize, const std::vector<uint8_t>& oldContent,
                       ApplyFunction apply) {
    if (size < 2 + headerSize) return;
    size_t oldSize = data[0] | data[1] << 8;
    if (oldSize > oldContent.size()) return;
    patchlib::MemoryInputFile old(oldContent.data(), oldSize);
    patchlib::MemoryInputFile delta(data + 2, size - 2);
    patchlib::ByteReader header(data + 2 + 9, 8);
    uint64_t newSize = header.U64();
    if (newSize > (1 << 20)) return;
    Discard out;
    apply(delta, 0, size - 2, old, newSize, out);
}

}  // namespace fuzzdelta
