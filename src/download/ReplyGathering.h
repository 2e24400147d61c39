// Phase 1 of the stream on the patcher's side, without the socket: the one-byte go-ahead, then one
// reply gathered across as many receives as it takes to arrive whole. The receive buffer is the
// thread's only one; phase 2 receives its file data into it too.
#pragma once

#include "download/ReplyCodec.h"

#include <cstddef>
#include <vector>

namespace download {

class ReplyGathering {
public:
    enum class Event {
        GoAhead,    // one byte with nothing gathered before it (a reply is never one byte long)
        NeedMore,   // a reply has begun and is not whole yet
        Complete,   // Taken() is the reply; the next bytes begin anew
        Malformed,  // its stated lengths run past one receive buffer: it can never be read
    };

    // Where the next receive of phase 1 goes, and how much fits.
    unsigned char* Space() { return buffer_.data() + pending_; }
    std::size_t SpaceLeft() const { return buffer_.size() - pending_; }

    // `count` bytes (at least 1, at most SpaceLeft()) have been received into Space().
    Event Arrived(std::size_t count);
    const Reply& Taken() const { return reply_; }

    // The whole buffer, for phase 2.
    unsigned char* Buffer() { return buffer_.data(); }
    std::size_t Capacity() const { return buffer_.size(); }

private:
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kReplyCapacity);
    std::size_t pending_ = 0;
    Reply reply_;
};

}  // namespace download
