// The files of an installation folder as a patch sees them: installation-relative paths with '/'.
#pragma once

#include "patchlib/core/ByteCodec.h"

#include <map>
#include <stdexcept>
#include <string>

namespace patchmaker {

struct MakerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Relative path -> size, of every regular file below `root`. Reverse patches at the top
// ("7to6.rtp") are left out: patches bring and remove those themselves.
// Throws MakerError for a name no patch could carry.
std::map<std::string, uint64_t> ListInstallFolder(const std::string& root);

bool IsReversePatchName(const std::string& name);

patchlib::Bytes ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const patchlib::Bytes& data);

}  // namespace patchmaker
