// The program's one stream connection, patchLink, and the fatal exit of the network.
#pragma once

#include "download/StreamLink.h"

extern StreamLink patchLink;

// Sends on patchLink; used by the patch loop for its version and by the download thread.
void SendToPatchServer(const void* bytes, int length);

// Message 85 in an error box owned by the main window, then exit code 233 with the normal
// end-of-program clean-up (patchLink disconnects). Reached from any thread.
[[noreturn]] void FatalNetError();
