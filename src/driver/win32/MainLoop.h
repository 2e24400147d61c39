// Launch steps from the server selection on: the dialog, the search dialog, and the passes of the
// main loop (master address, version query, decision and patching).
#pragma once

// Returns when the last pass ended without an exit; WinMain then ends normally.
void RunMainLoop();
