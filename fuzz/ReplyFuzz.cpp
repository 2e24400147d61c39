// The reply decoder over arbitrary bytes: never reads past them, and whatever it accepts encodes
// back to exactly the bytes it was read from.
#include "download/ReplyCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so AddressSanitizer sees any read past the end.
    std::vector<unsigned char> bytes(data, data + size);
    download::Reply reply = download::DecodeReply(bytes.data(), bytes.size());
    std::vector<unsigned char> again;
    switch (reply.kind) {
    case download::ReplyKind::NeedMore:
        if (size >= download::kReplyCapacity) std::abort();
        return 0;
    case download::ReplyKind::Malformed:
        return 0;
    case download::ReplyKind::FileHeader:
        again = download::EncodeFileHeader(reply.header);
        break;
    case download::ReplyKind::Refusal:
        again = download::EncodeRefusal(reply.refusal);
        break;
    }
    if (reply.length > size || reply.length > download::kReplyCapacity || again.size() != reply.length ||
        std::memcmp(again.data(), bytes.data(), reply.length) != 0)
        std::abort();
    return 0;
}
