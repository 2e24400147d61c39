#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include "patchlib/core/BranchFilter.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/ZeroRunSource.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/maker/RunMatcher.h"

#include <cstring>
#include <stdexcept>

namespace patchlib {

namespace {

uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

Bytes Filtered(const uint8_t* data, size_t size, DeltaFilter filter) {
    Bytes copy(data, data + size);
    if (filter == DeltaFilter::X86Branches) FilterBranches(copy.data(), 0, 0, size, size, FilterDirection::Encode);
    return copy;
}

}  // namespace

bool IsX86Program(const uint8_t* data, size_t size) {
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    uint32_t header = LoadU32(data + 0x3C);
    if (header > size - 6 || std::memcmp(data + header, "PE\0\0", 4) != 0) return false;
    uint16_t machine = static_cast<uint16_t>(data[header + 4] | data[header + 5] << 8);
    return machine == 0x014C || machine == 0x8664;
}

Bytes EncodeExecutableDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                            DeltaFilter filter) {
    if (oldSize > kMaxExecutableDeltaOld) throw std::length_error("old file too large for an executable delta");
    Bytes oldView = Filtered(oldData, oldSize, filter), newView = Filtered(newData, newSize, filter);
    RunStreams runs = MatchRuns(oldView.data(), oldSize, newView.data(), newSize);
    Bytes diffTokens = ZeroRunTokens(runs.diff.data(), runs.diff.size());
    Bytes streams[3] = {Deflate(runs.control.data(), runs.control.size()), Deflate(diffTokens.data(), diffTokens.size()),
                        Deflate(runs.extra.data(), runs.extra.size())};
    Bytes out;
    PutU8(out, kExecutableDeltaFormat);
    PutU64(out, oldSize);
    PutU64(out, newSize);
    PutU8(out, static_cast<uint8_t>(filter));
    for (const Bytes& stream : streams) {
        PutU8(out, static_cast<uint8_t>(ContentMethod::Zlib));
        PutU64(out, stream.size());
    }
    for (const Bytes& stream : streams) PutBytes(out, stream.data(), stream.size());
    return out;
}

}  // namespace patchlib
