/*
 * Builds a delta for an executable by matching the new file against a copy of the old one whose
 * addresses and branches were moved according to maps. MapsOfCopies makes the maps from block
 * copies, EncodeExecutableDelta applies them and calls MatchRuns, and Assemble packs maps,
 * control, differences and extra bytes as separate streams. The differences hold only against that
 * remapped copy, so whoever applies the delta has to rebuild it from the stored maps first.
 */
#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/DiffModel.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/PeLayout.h"
#include "patchlib/core/ZeroRunSource.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/maker/RangeEncoder.h"
#include "patchlib/maker/RunMatcher.h"

#include <cstring>
#include <stdexcept>

namespace patchlib {

namespace {

// The top byte is widened first, as shifting it by 24 as an int could reach the sign bit.
uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The differences range coded by their model, against the old bytes the runs copy.
Bytes ModelledDiff(const uint8_t* oldView, const RunStreams& runs) {
    // Runs lie end to end in the differences, one byte for each byte copied, so a single pointer
    // walks through them all; oldView must be the buffer the runs were matched against.
    RangeEncoder encoder;
    DiffModel model;
    const uint8_t* diff = runs.diff.data();
    for (const MatchedRun& run : runs.runs)
        for (uint64_t i = 0; i < run.length; ++i) model.Code(encoder, oldView[run.oldStart + i], *diff++);
    return encoder.Finish();
}

// Format 3 where the file needs it: a 64-bit program's remapping, or the diff stream's model
// where it is smaller than zlib.
Bytes Assemble(bool wide, const uint8_t* oldView, size_t oldSize, size_t newSize, const ExecutableMaps& maps,
               const RunStreams& runs) {
    Bytes branchMap = maps.branches.Encode(), addressMap = maps.addresses.Encode();
    Bytes diffTokens = ZeroRunTokens(runs.diff.data(), runs.diff.size());
    // The order here is the order in the delta, and kDiffStream has to be the place of diffTokens,
    // as the modelled form replaces that entry below.
    const Bytes* raw[kExecutableDeltaStreams] = {&branchMap, &addressMap, &runs.control, &diffTokens, &runs.extra};
    Bytes streams[kExecutableDeltaStreams];
    uint8_t methods[kExecutableDeltaStreams];
    for (size_t i = 0; i < kExecutableDeltaStreams; ++i) {
        streams[i] = Deflate(raw[i]->data(), raw[i]->size());
        methods[i] = static_cast<uint8_t>(ContentMethod::Zlib);
    }
    Bytes modelled = ModelledDiff(oldView, runs);
    // The model codes the plain differences, not the tokens, and on equal sizes zlib stays.
    if (modelled.size() < streams[kDiffStream].size())
        streams[kDiffStream] = std::move(modelled), methods[kDiffStream] = kModelledDiff;
    Bytes out;
    PutU8(out, wide || methods[kDiffStream] == kModelledDiff ? kExtendedExecutableDeltaFormat : kExecutableDeltaFormat);
    PutU64(out, oldSize);
    PutU64(out, newSize);
    for (size_t i = 0; i < kExecutableDeltaStreams; ++i) {
        PutU8(out, methods[i]);
        PutU64(out, streams[i].size());
    }
    for (const Bytes& stream : streams) PutBytes(out, stream.data(), stream.size());
    return out;
}

}  // namespace

bool IsX86Program(const uint8_t* data, size_t size) {
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    uint32_t header = LoadU32(data + 0x3C);
    // Leaves room for the signature's 4 bytes and the machine's 2: in a file of 64 bytes the
    // header may start at 58 at most. The size check above keeps size - 6 from wrapping.
    if (header > size - 6 || std::memcmp(data + header, "PE\0\0", 4) != 0) return false;
    uint16_t machine = static_cast<uint16_t>(data[header + 4] | data[header + 5] << 8);
    return machine == 0x014C || machine == 0x8664;
}

ExecutableMaps MapsOfCopies(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            const std::vector<MatchedRun>& copies) {
    ExecutableMaps maps;
    // Made before the layouts are read, so branches are still mapped when either file's layout
    // cannot be used.
    maps.branches = OffsetMap::OfRuns(copies, kMinMappedRun, kMaxOffsetMapPieces);
    MemoryInputFile oldFile(oldData, oldSize), newFile(newData, newSize);
    PeLayout oldLayout, newLayout;
    if (!oldLayout.Read(oldFile) || !oldLayout.HasAddresses() || !newLayout.Read(newFile)) return maps;
    std::vector<MatchedRun> moves;  // the copies in image-relative addresses
    for (const MatchedRun& copy : copies) {
        uint32_t from, to;
        if (oldLayout.AddressOf(copy.oldStart, from) && newLayout.AddressOf(copy.newStart, to))
            moves.push_back({from, to, copy.length});
    }
    maps.addresses = OffsetMap::OfRuns(std::move(moves), kMinMappedRun, kMaxOffsetMapPieces);
    return maps;
}

Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            const ExecutableMaps& maps) {
    if (oldSize > kMaxExecutableDeltaOld) throw std::length_error("old file too large for an executable delta");
    if (maps.branches.Empty() && maps.addresses.Empty())
        return Assemble(false, oldData, oldSize, newSize, maps, MatchRuns(oldData, oldSize, newData, newSize));
    // The remapping writes to a copy, so the caller's old file stays as it is.
    Bytes view(oldData, oldData + oldSize);
    PeLayout layout;
    MemoryInputFile oldFile(oldData, oldSize);
    if (!maps.addresses.Empty() && layout.Read(oldFile) && layout.HasAddresses())
        layout.RemapAddresses(view.data(), 0, oldSize, maps.addresses);
    RemapBranches(view.data(), 0, 0, oldSize, oldSize, maps.branches, layout.CodeOf(maps.addresses));
    return Assemble(layout.Wide(), view.data(), oldSize, newSize, maps,
                    MatchRuns(view.data(), oldSize, newData, newSize));
}

}  // namespace patchlib
