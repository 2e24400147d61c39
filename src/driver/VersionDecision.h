// After the version query of a pass, without a window or the settings: end the pass, step down,
// report "up to date", let the player choose a server again when the master server did not
// answer, or run the patch loop. It acts through VersionDecisionEffects and returns how the pass
// ended; the Win32 front end carries the exit out.
#pragma once

#include <cstdint>

#include "driver/PatchingEffects.h"
#include "driver/RunEnd.h"
#include "state/PatchState.h"

class VersionDecisionEffects : public PatchingEffects {
public:
    // "Version" as read with the default kNoVersion.
    virtual uint32_t InstalledVersion() = 0;
    virtual unsigned long StewardsWord() = 0;
    // Message `number` in an error box owned by the main window.
    virtual void ShowMessage(int number) = 0;
    // Message `number`, fitted to its one number and filled with `shown`, in the same box.
    virtual void ShowMessage(int number, uint32_t shown) = 0;
    // The server selection dialog, then "ELKServerIP" = the server chosen.
    virtual void ChooseServerAgain() = 0;
    virtual RunEnd RunPatchLoop() = 0;

protected:
    ~VersionDecisionEffects() = default;
};

// Returns without an exit when the pass ends; rePrompt is then 1 when the player chose a server
// again and the main loop is to run another pass, with requestCount reset for it. Exits with 232
// when the installation is up to date, and with 234 when a reverse patch program takes over, a
// step-down fails, or the master server did not answer and "Steward's Word" is set; or as the
// patch loop ends.
RunEnd DecideAndPatch(PatchStateRecord& state, VersionDecisionEffects& effects, uint8_t& requestCount, int& rePrompt);
