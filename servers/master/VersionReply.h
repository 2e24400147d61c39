// The master server's answer to packet 65: the id again, the version, then the patch servers.
#pragma once

#include "MasterOptions.h"
#include "driver/AnswerSignature.h"
#include "packet/ELDPacket.h"
#include "patchlib/host/OpenSslCrypto.h"

constexpr short kVersionPacketId = 65;

void WriteVersionReply(ELDPacket& packet, const MasterOptions& options);

// Appends the trailer for the request that carried nonce: the nonce, then the signature of the
// reply written so far.
void SignVersionReply(ELDPacket& packet, const patchlib::SigningKey& key, const AnswerNonce& nonce);
