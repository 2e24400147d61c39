/*
 * Reads the server list before looking up the stored name, because the lookup depends on that
 * list.
 */
#include "driver/StoredChoice.h"

#include <cstdio>

#include "state/PatchState.h"
#include "state/ServerList.h"

void TakeStoredChoice() {
    readServerList();
    if (const ServerRecord* server = FindServer(PatchState.selectedServer)) {
        std::snprintf(PatchState.proxyAddress, sizeof PatchState.proxyAddress, "%s", server->proxyAddress);
    }
}
