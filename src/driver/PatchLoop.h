// The patch loop: brings the installation up to PatchState.serverVersion one patch at a time,
// failing over to other patch servers when one refuses.
#pragma once

#include <cstdint>

// A patch server that accepted the connection has this long to send its go-ahead or a refusal;
// one that stays silent is treated as a refusal and the loop fails over. The player sees no window
// meanwhile, so the wait is kept short; a server that answers at all does so within a round trip.
constexpr uint32_t kAnswerWaitMs = 10000;

// Returns when the loop ends without an exit: the announced version is reached, or a download
// ended without a complete file. Exits with 233 when no patch server can be used and with 234
// when a patch program takes over.
void runPatchLoop();
