/*
 * Adds each receive to the bytes already gathered and decodes them all again until the reply is
 * whole or malformed.
 */
#include "download/ReplyGathering.h"

namespace download {

ReplyGathering::Event ReplyGathering::Arrived(std::size_t count) {
    if (pending_ == 0 && count == 1) return Event::GoAhead;
    pending_ += count;
    reply_ = DecodeReply(buffer_.data(), pending_);
    switch (reply_.kind) {
    case ReplyKind::NeedMore:
        return Event::NeedMore;
    case ReplyKind::Malformed:
        pending_ = 0;
        return Event::Malformed;
    case ReplyKind::Refusal:
    case ReplyKind::FileHeader:
        break;
    }
    // reply_ owns its strings, so the buffer may be overwritten.
    pending_ = 0;
    return Event::Complete;
}

}  // namespace download
