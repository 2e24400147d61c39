// The pauses of the design (10 ms between the download's receives, 5 ms in the datagram worker)
// last a whole default timer tick on Windows, 15.6 ms, unless the process asks for a finer one.
#pragma once

namespace platform {

// Asks for a 1 ms timer resolution for the rest of the process and gives it back at its end:
// after WinMain returns and at every std::exit, from whichever thread. Call it once, before the
// first wait. Traces "Timer resolution 1 ms\r\n" and, at the end, "Timer resolution released\r\n".
void HoldFineTimerUntilExit();

}  // namespace platform
