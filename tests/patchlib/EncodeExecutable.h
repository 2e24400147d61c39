// Makes an executable delta of two files held as strings, for the executable delta's tests.
#pragma once

#include "patchlib/core/Delta.h"
#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include <string>
#include <vector>

namespace patchtest {

// As the patch maker makes it: remapped by where the block delta found the pieces, or not at all.
inline patchlib::Bytes EncodeExecutable(const std::string& from, const std::string& to, bool remapped = true) {
    auto data = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    std::vector<patchlib::MatchedRun> copies;
    patchlib::EncodeDelta(data(from), from.size(), data(to), to.size(), &copies);
    patchlib::ExecutableMaps maps;
    if (remapped) maps = patchlib::MapsOfCopies(data(from), from.size(), data(to), to.size(), copies);
    return patchlib::EncodeExecutableDelta(data(from), from.size(), data(to), to.size(), maps);
}

}  // namespace patchtest
