// Reading a patch container: its signature first, over every byte, and only then its manifest.
#pragma once

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Crypto.h"
#include "patchlib/core/FileSystem.h"
#include "patchlib/core/PatchFormat.h"

namespace patchlib {

// kPatchApplied when the operator's key signed exactly this file; kPatchDamaged when the file is
// shorter or longer than its header says (a truncated download), kPatchBadSignature otherwise.
PatchResult CheckContainerSignature(InputFile& container, Crypto& crypto, const PublicKey& key);

// The entries, each with a safe path, no file named twice, data inside the container.
// kPatchDamaged or kPatchUnsafePath otherwise.
PatchResult ReadManifest(InputFile& container, PatchManifest& manifest);

}  // namespace patchlib
