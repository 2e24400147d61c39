// A run keeps the texts a download gives the shared record (the file's name, the servers a refusal
// names) until the process ends; a test or fuzz run that makes many records frees them itself.
#pragma once

#include "state/PatchState.h"

inline void FreeRunTexts(PatchStateRecord& state) {
    void* entry = nullptr;
    while (state.patchServers.Pop(entry)) {
        auto* server = static_cast<PatchServer*>(entry);
        delete[] server->host;
        delete server;
    }
    delete[] state.patchFileName.load();
}
