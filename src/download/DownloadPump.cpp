#include "download/DownloadPump.h"

namespace download {

PumpEnd Pump(DownloadSession& session, StreamSource& link) {
    for (;;) {
        link.LetOthersRun();
        if (session.Poll() == DownloadSession::Step::Ended) return PumpEnd::Ended;
        // A transfer that stalls is a connection that is lost: what was written stays to be resumed.
        if (session.InPhaseTwo() && !link.WaitForData(session.StallWait(link.Now()))) {
            if (session.Stalled(link.Now())) return PumpEnd::Stalled;
            continue;
        }
        unsigned char* space = session.Space();
        const int capacity = static_cast<int>(session.SpaceLeft());
        const int count = link.IsAbandoned() ? 0 : link.Receive(space, capacity);
        if (link.IsAbandoned()) {
            session.Abandoned();
            return PumpEnd::Abandoned;
        }
        if (count <= 0) continue;
        if (session.Received(static_cast<std::size_t>(count), link.Now()) == DownloadSession::Step::Ended)
            return PumpEnd::Ended;
    }
}

}  // namespace download
