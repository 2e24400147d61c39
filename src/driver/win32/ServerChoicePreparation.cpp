#include "driver/win32/ServerChoicePreparation.h"

#include <cstring>

#include "state/PatchState.h"
#include "state/ServerList.h"
#include "settings/win32/RegKeyHandler.h"

namespace {

constexpr const char* kNoServer = "Not Found";

// A stored name longer than the selected-server text is cut at its size; a name that long matches
// no server of the list, so it is then used as a master address and fails like any unknown one.
void SetSelectedServer(const char* name) {
    std::strncpy(PatchState.selectedServer, name, PatchStateRecord::kSelectedServerSize - 1);
    PatchState.selectedServer[PatchStateRecord::kSelectedServerSize - 1] = '\0';
}

}  // namespace

void PrepareServerChoice() {
    // Any non-zero number counts as set; kept as 0 or 1 because the dialog's check box inverts it.
    PatchState.useProxy = settings.GetProfileIntA("Proxy", 0) != 0 ? 1 : 0;
    SetSelectedServer(settings.GetProfileStringA("ELKServerIP", kNoServer));
    if (std::strcmp(PatchState.selectedServer, kNoServer) == 0) pickRandomServer();
    if (settings.GetProfileIntA("Proxy Value", 0) != 0) PatchState.lockServerChoice = 1;
}
