// The master address of the chosen server, and the master-server client started for it.
#pragma once

// Derives the address from PatchState.selectedServer, records it as "ELKServerIP2" and starts
// MasterLink for it. False when the address holds no host: the client is then not started, as
// nothing could answer, and the pass counts as unanswered.
bool startMasterLink();
