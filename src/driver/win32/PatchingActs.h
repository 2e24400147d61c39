// The acts of PatchingEffects on Win32, for the effects of the patch loop and of the version
// decision alike.
#pragma once

#include "driver/PatchingEffects.h"
#include "driver/win32/MainThreadUi.h"
#include "driver/win32/PatchApply.h"
#include "settings/win32/RegKeyHandler.h"
#include "ui/ProgressDialogs.h"

template <typename Effects>
class PatchingActs : public Effects {
public:
    void EndSearchDialog() override { SearchDialog.End(0); }
    void StartPatchingDialog() override { StartDetached(PatchingDialogThread); }
    void EndPatchingDialog() override { PatchingDialog.End(0); }
    ApplyOutcome StartProgram(const char* name) override { return StartPatchProgram(name); }
    ApplyOutcome ApplyLibraryPatch(const char* name, uint32_t from, uint32_t to) override {
        return ::ApplyLibraryPatch(name, from, to);
    }
    void RecordVersion(uint32_t version) override { settings.WriteProfileInt("Version", version); }
};
