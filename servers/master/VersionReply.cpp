#include "VersionReply.h"

void WriteVersionReply(ELDPacket& packet, const MasterOptions& options)
{
    packet << kVersionPacketId << static_cast<long>(static_cast<int32_t>(options.version))
           << static_cast<short>(options.patchServers.size());
    for (const PatchServerEntry& entry : options.patchServers)
        packet << static_cast<short>(entry.port) << static_cast<short>(entry.host.size()) << entry.host.c_str();
}
