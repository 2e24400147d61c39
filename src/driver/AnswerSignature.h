// The signed form of the version exchange (VersionCodec lays it out), for operators who sign their
// master server's answers with an ECDSA P-256 answer key. The request's nonce comes back in the
// answer's trailer, so that an answer to another question is refused without any arithmetic; the
// signature is over the SHA-256 of kAnswerLabel, the nonce and every answer payload byte before
// the trailer (id included).
#pragma once

#include <cstddef>

#include "driver/VersionCodec.h"
#include "patchlib/core/Crypto.h"

class ELDPacket;

// Keeps a signature made for this exchange from standing for anything else the key might sign.
constexpr char kAnswerLabel[] = "Eldmark version answer";

// The payload bytes of a received packet, or of a packet written so far.
struct PayloadBytes {
    const unsigned char* data;
    size_t size;
};
PayloadBytes ReceivedPayload(ELDPacket& packet);
PayloadBytes WrittenPayload(ELDPacket& packet);

// What the signature covers, answer being the bytes before the trailer; false when the provider
// makes no hash.
bool AnswerDigest(patchlib::Crypto& crypto, const AnswerNonce& nonce, const unsigned char* answer, size_t size,
                  patchlib::Digest& digest);
