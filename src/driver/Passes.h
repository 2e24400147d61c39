// The passes of the main loop once the server is chosen: each restarts the master-server client for
// the chosen server, asks for the version and decides; another pass runs only when the decision
// let the player choose a server again. Portable: the client, the query and the decision are
// effects, so that host tests drive the loop.
#pragma once

#include <cstdint>

#include "driver/RunEnd.h"
#include "state/PatchState.h"

class PassEffects {
public:
    // The master-server client stopped, the answers of an earlier pass dropped, then the client
    // started for the chosen server's master address: false when that holds no host.
    virtual bool RestartMaster() = 0;
    virtual void RunQuery(uint8_t& requestCount) = 0;
    virtual RunEnd Decide(uint8_t& requestCount, int& rePrompt) = 0;

protected:
    ~PassEffects() = default;
};

// Returns when the last pass ended without an exit (the run then ends normally), or the exit a
// pass decided.
RunEnd RunPasses(PatchStateRecord& state, PassEffects& effects);
