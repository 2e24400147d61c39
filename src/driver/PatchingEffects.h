// What the patch loop and the step-down both do to hand a patch over: the patching dialog, the two
// ways a patch is applied, the version recorded, and the search dialog closed before a message.
#pragma once

#include <cstdint>

#include "driver/PatchFailure.h"

class PatchingEffects {
public:
    virtual void EndSearchDialog() = 0;
    // The patching dialog runs on a thread of its own while a patch is handed over.
    virtual void StartPatchingDialog() = 0;
    virtual void EndPatchingDialog() = 0;
    virtual ApplyOutcome StartProgram(const char* name) = 0;
    virtual ApplyOutcome ApplyLibraryPatch(const char* name, uint32_t from, uint32_t to) = 0;
    // "Version" in the settings.
    virtual void RecordVersion(uint32_t version) = 0;

protected:
    ~PatchingEffects() = default;
};
