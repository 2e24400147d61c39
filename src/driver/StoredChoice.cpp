#include "driver/StoredChoice.h"

#include <cstdio>

#include "state/PatchState.h"
#include "state/ServerList.h"

void TakeStoredChoice() {
    readServerList();
    if (const ServerRecord* server = FindSelectedServer()) {
        std::snprintf(PatchState.proxyAddress, sizeof PatchState.proxyAddress, "%s", server->proxyAddress);
    }
}
