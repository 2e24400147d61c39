#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include "patchlib/core/BranchRemap.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/ZeroRunSource.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/maker/RunMatcher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace patchlib {

namespace {

// Shorter runs say little about where code went, and would only make the map longer.
constexpr uint64_t kMinMappedRun = 64;

uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Each old offset moved as the longest run starting there moved it, until the next run's start.
OffsetMap MapOfRuns(std::vector<MatchedRun> runs) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const MatchedRun& run) { return run.length < kMinMappedRun; }),
               runs.end());
    std::sort(runs.begin(), runs.end(), [](const MatchedRun& a, const MatchedRun& b) {
        return a.oldStart != b.oldStart ? a.oldStart < b.oldStart : a.length > b.length;
    });
    std::vector<ShiftPiece> pieces;
    for (const MatchedRun& run : runs) {
        int64_t shift = static_cast<int64_t>(run.newStart - run.oldStart);
        if (!pieces.empty() && (pieces.back().oldStart == run.oldStart || pieces.back().shift == shift)) continue;
        pieces.push_back({run.oldStart, shift});
    }
    if (pieces.size() > kMaxOffsetMapPieces) pieces.clear();
    return OffsetMap(std::move(pieces));
}

Bytes Assemble(size_t oldSize, size_t newSize, const OffsetMap& map, const RunStreams& runs) {
    Bytes mapBytes = map.Encode(), diffTokens = ZeroRunTokens(runs.diff.data(), runs.diff.size());
    const Bytes* raw[kExecutableDeltaStreams] = {&mapBytes, &runs.control, &diffTokens, &runs.extra};
    Bytes out;
    PutU8(out, kExecutableDeltaFormat);
    PutU64(out, oldSize);
    PutU64(out, newSize);
    Bytes streams[kExecutableDeltaStreams];
    for (size_t i = 0; i < kExecutableDeltaStreams; ++i) {
        streams[i] = Deflate(raw[i]->data(), raw[i]->size());
        PutU8(out, static_cast<uint8_t>(ContentMethod::Zlib));
        PutU64(out, streams[i].size());
    }
    for (const Bytes& stream : streams) PutBytes(out, stream.data(), stream.size());
    return out;
}

}  // namespace

bool IsX86Program(const uint8_t* data, size_t size) {
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    uint32_t header = LoadU32(data + 0x3C);
    if (header > size - 6 || std::memcmp(data + header, "PE\0\0", 4) != 0) return false;
    uint16_t machine = static_cast<uint16_t>(data[header + 4] | data[header + 5] << 8);
    return machine == 0x014C || machine == 0x8664;
}

Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize) {
    if (oldSize > kMaxExecutableDeltaOld) throw std::length_error("old file too large for an executable delta");
    RunStreams plain = MatchRuns(oldData, oldSize, newData, newSize);
    Bytes best = Assemble(oldSize, newSize, OffsetMap(), plain);
    OffsetMap map = MapOfRuns(std::move(plain.runs));
    if (map.Empty()) return best;
    Bytes view(oldData, oldData + oldSize);
    RemapBranches(view.data(), 0, 0, oldSize, oldSize, map);
    Bytes remapped = Assemble(oldSize, newSize, map, MatchRuns(view.data(), oldSize, newData, newSize));
    return remapped.size() < best.size() ? remapped : best;
}

}  // namespace patchlib
