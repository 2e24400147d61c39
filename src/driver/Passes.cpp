#include "driver/Passes.h"

#include "driver/VersionQuery.h"

RunEnd RunPasses(PatchStateRecord& state, PassEffects& effects) {
    state.downloadDone = 0;
    uint8_t requestCount = 0;
    int rePrompt = 0;
    do {
        rePrompt = 0;
        if (effects.RestartMaster()) {
            effects.RunQuery(requestCount);
        } else {
            // Nothing could answer: the pass counts as one whose master server did not, so the
            // player is told and may choose another server.
            requestCount = kAttemptLimit + 1;
            state.downloadDone = 1;
        }
        const RunEnd end = effects.Decide(requestCount, rePrompt);
        if (end.exits) return end;
    } while (rePrompt);
    return RunEnd::Return();
}
