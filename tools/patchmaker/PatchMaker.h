// Making the patches of one version step: the forward patch from the old installation to the
// new one, and the reverse patch back, which the forward patch brings along as an installation
// file named "<to>to<from>.rtp" so that the launcher can always step down again.
#pragma once

#include "InstallFolder.h"
#include "ReleaseFormats.h"
#include "patchlib/core/Spool.h"
#include "patchlib/host/OpenSslCrypto.h"

#include <cstdint>
#include <string>
#include <vector>

namespace patchmaker {

struct PatchChanges {
    std::string forwardName, reverseName;
    // The installation files the forward patch adds, changes and deletes.
    std::vector<std::string> added, changed, deleted;
    // Whose formats each patch was made with (TargetFormats::followed); empty without a reverse patch.
    std::string forwardFormats, reverseFormats;
};

// The patches of installations of any size, spooled (the maker's commands).
struct SpooledPatchPair : PatchChanges {
    patchlib::Spool forward, reverse;
};

// The same in memory, for small installations.
struct PatchPair : PatchChanges {
    patchlib::Bytes forward, reverse;
};

// "<from>to<to>.elp": its last character sends it to PATCHW32.dll.
std::string ForwardPatchName(uint32_t from, uint32_t to);
// "<to>to<from>.rtp", the name the launcher formats for a step down from `to`.
std::string ReversePatchName(uint32_t from, uint32_t to);

struct MakeOptions {
    // Without it the forward patch comes alone, for steps that need no way back; the launcher
    // then cannot step down from `to`.
    bool carryReverse = true;
    // A step that brings a new Operator.Key (key rotation) has its reverse patch signed with the
    // new key, as the installation will check it with that one.
    const patchlib::SigningKey* reverseKey = nullptr;
    // The library whose formats both patches follow, for a release without its PATCHW32.dll or a
    // library other than the release's. Empty: each patch follows the PATCHW32.dll of the release
    // it starts from.
    std::string formatsOf;
};

// `key` must be the one the old installation's Operator.Key holds, and both installations must
// hold one; throws MakerError otherwise, and when the new installation's key would refuse the
// reverse patch.
// The maker maps each pair of files in turn, and holds no whole file, delta or patch in memory.
SpooledPatchPair MakeSpooledPatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from,
                                      uint32_t to, const patchlib::SigningKey& key,
                                      const MakeOptions& options = MakeOptions());
PatchPair MakePatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from, uint32_t to,
                        const patchlib::SigningKey& key, const MakeOptions& options = MakeOptions());

// Puts the signature into the last bytes of a finished container.
void SignContainer(patchlib::Bytes& container, const patchlib::SigningKey& key);

}  // namespace patchmaker
