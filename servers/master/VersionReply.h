// The master server's answer to packet 65: the id again, the version, then the patch servers.
#pragma once

#include "MasterOptions.h"
#include "packet/ELDPacket.h"

constexpr short kVersionPacketId = 65;

void WriteVersionReply(ELDPacket& packet, const MasterOptions& options);
