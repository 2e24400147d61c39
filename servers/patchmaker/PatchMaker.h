// Making the patches of one version step: the forward patch from the old installation to the
// new one, and the reverse patch back, which the forward patch brings along as an installation
// file named "<to>to<from>.rtp" so that the launcher can always step down again.
#pragma once

#include "InstallFolder.h"
#include "patchlib/host/OpenSslCrypto.h"

#include <cstdint>
#include <string>

namespace patchmaker {

struct PatchPair {
    std::string forwardName, reverseName;
    patchlib::Bytes forward, reverse;
};

// "<from>to<to>.elp": its last character sends it to PATCHW32.dll.
std::string ForwardPatchName(uint32_t from, uint32_t to);
// "<to>to<from>.rtp", the name the launcher formats for a step down from `to`.
std::string ReversePatchName(uint32_t from, uint32_t to);

// Without `carryReverse` the forward patch comes alone, for steps that need no way back; the
// launcher can then not step down from `to`.
PatchPair MakePatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from, uint32_t to,
                        const patchlib::SigningKey& key, bool carryReverse = true);

// Puts the signature into the last bytes of a finished container.
void SignContainer(patchlib::Bytes& container, const patchlib::SigningKey& key);

}  // namespace patchmaker
