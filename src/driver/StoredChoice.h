// The server choice that the settings hold, taken as it stands when no dialog runs (the hidden
// word): it must lead to the same servers as the same name chosen in the dialog.
#pragma once

// Reads ServerList.Txt into PatchState.serverTable, so that a stored name of a server resolves to
// that server's master address on each pass (FindMasterAddress), and takes that server's proxy
// address into PatchState.proxyAddress, as the dialog does for the name it shows. A stored text
// that names no server is left to be the master address itself; the proxy address then stays as
// it was.
void TakeStoredChoice();
