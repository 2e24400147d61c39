// The signed form of the version exchange, for operators who sign their master server's answers.
// The request carries a nonce right after its id; the answer ends in an ECDSA P-256 signature by
// the operator's answer key. A peer that knows neither stops reading before both.
//
//   request payload: id 65 | nonce (16 bytes) | anything else, ignored
//   answer payload:  id 65 | version | count | entries | anything else | signature (64 bytes)
//
// The signature is the last 64 bytes, r then s, big-endian, over the SHA-256 of kAnswerLabel,
// the request's nonce and every answer payload byte before it (id included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patchlib/core/Crypto.h"

class ELDPacket;

constexpr size_t kAnswerNonceSize = 16;
constexpr size_t kAnswerSignatureSize = sizeof(patchlib::Signature);
// Keeps a signature made for this exchange from standing for anything else the key might sign.
constexpr char kAnswerLabel[] = "Eldmark version answer";

using AnswerNonce = std::array<uint8_t, kAnswerNonceSize>;

// Appends the nonce to a request that holds its id.
void WriteRequestNonce(ELDPacket& request, const AnswerNonce& nonce);
// The nonce of a received request; false when it is too short to hold one (a described request).
bool ReadRequestNonce(ELDPacket& request, AnswerNonce& nonce);

// The payload bytes of a received packet, or of a packet written so far.
struct PayloadBytes {
    const unsigned char* data;
    size_t size;
};
PayloadBytes ReceivedPayload(ELDPacket& packet);
PayloadBytes WrittenPayload(ELDPacket& packet);

// What the signature covers; false when the provider makes no hash.
bool AnswerDigest(patchlib::Crypto& crypto, const AnswerNonce& nonce, const unsigned char* answer, size_t size,
                  patchlib::Digest& digest);
