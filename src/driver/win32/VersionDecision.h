// The version decision on Win32: DecideAndPatch carried out with the settings, the dialogs and the
// patch loop, its exits included.
#pragma once

#include <cstdint>

// Returns when the pass ends without an exit; rePrompt is then 1 when the player chose a server
// again and the main loop is to run another pass, with requestCount reset for it. Exits with 232
// when the installation is up to date, and with 234 when a reverse patch program takes over, a
// step-down fails, or the master server did not answer and "Steward's Word" is set.
void decideAndPatch(uint8_t& requestCount, int& rePrompt);
