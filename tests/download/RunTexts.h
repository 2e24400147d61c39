// A run keeps the texts a download gives the shared record (the file's name, the servers a refusal
// names) until the process ends; a test or fuzz run that makes many records frees them itself.
#pragma once

#include "state/PatchState.h"
#include "support/QueueDrain.h"

inline void FreeRunTexts(PatchStateRecord& state) {
    for (PatchServer* server : testsupport::Drain<PatchServer>(state.patchServers)) {
        delete[] server->host;
        delete server;
    }
    delete[] state.patchFileName.load();
}
