// The master server's version answer over arbitrary payloads: never reads past them, and an answer
// it accepts holds exactly the entries it announces, each made of bytes that were in the payload.
#include "driver/VersionReply.h"
#include "packet/ELDPacket.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 4 header bytes of a received packet, then the payload; exactly sized for AddressSanitizer.
    std::vector<unsigned char> block(4, 0);
    block.insert(block.end(), data, data + size);
    ELDPacket packet;
    if (!packet.SetBuffer(block.data(), static_cast<int>(block.size()))) return 0;
    VersionReply reply;
    if (ReadVersionReply(packet, reply) != ReplyRead::Answer) return 0;
    if (size < 8 || reply.servers.size() != (static_cast<size_t>(data[6]) << 8 | data[7])) std::abort();
    size_t used = 8;
    for (const VersionReply::Server& server : reply.servers) used += 4 + server.host.size();
    if (used > size) std::abort();
    return 0;
}
