// The master server's answer to packet 65: the version and the patch servers its options
// announce, signed for the request's nonce when it carried one.
#pragma once

#include <optional>

#include "MasterOptions.h"
#include "driver/AnswerSignature.h"
#include "packet/ELDPacket.h"
#include "patchlib/host/OpenSslCrypto.h"

void WriteMasterAnswer(ELDPacket& packet, const MasterOptions& options, const patchlib::SigningKey& key,
                       const std::optional<AnswerNonce>& nonce);
