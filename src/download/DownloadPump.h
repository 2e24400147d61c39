// The download thread's loop without a socket: it receives on the link into the session until the
// session is over, the link is abandoned, or the transfer stalls. The Win32 thread runs it on
// patchLink; host tests run it on virtual time.
#pragma once

#include "download/DownloadSession.h"

#include <cstdint>

namespace download {

// The stream connection as the pump uses it.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Whether bytes (or the connection's end) can be received within timeoutMs; also true once the
    // link is abandoned.
    virtual bool WaitForData(uint32_t timeoutMs) = 0;
    // At least 1 byte, or 0 when nothing came. A connection that failed ends the process there,
    // unless the link is abandoned.
    virtual int Receive(unsigned char* buffer, int capacity) = 0;
    virtual bool IsAbandoned() = 0;
    // Lets the other threads run before each receive.
    virtual void LetOthersRun() = 0;
    virtual uint32_t Now() = 0;
};

enum class PumpEnd {
    Ended,      // the session is over (or the patch loop had ended the download)
    Abandoned,  // the patch loop gave the link up: the thread ends quietly
    Stalled,    // no data for the stall limit: a lost connection (message 85, exit 233)
};

PumpEnd Pump(DownloadSession& session, StreamSource& link);

}  // namespace download
