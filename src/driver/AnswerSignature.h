// The signed form of the version exchange, for operators who sign their master server's answers.
// The request carries a nonce right after its id; the answer ends in that nonce again and an
// ECDSA P-256 signature by the operator's answer key. A peer that knows neither stops reading
// before both.
//
//   request payload: id 65 | nonce (16 bytes) | anything else, ignored
//   answer payload:  id 65 | version | count | entries | anything else | nonce (16) | signature (64)
//
// The last 80 bytes are the trailer: the request's nonce, so that an answer to another question
// is refused without any arithmetic, then the signature, r then s, big-endian, over the SHA-256 of
// kAnswerLabel, the nonce and every answer payload byte before the trailer (id included).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patchlib/core/Crypto.h"

class ELDPacket;

constexpr size_t kAnswerNonceSize = 16;
constexpr size_t kAnswerSignatureSize = sizeof(patchlib::Signature);
constexpr size_t kAnswerTrailerSize = kAnswerNonceSize + kAnswerSignatureSize;
// Keeps a signature made for this exchange from standing for anything else the key might sign.
constexpr char kAnswerLabel[] = "Eldmark version answer";

using AnswerNonce = std::array<uint8_t, kAnswerNonceSize>;

// Appends the nonce to a request that holds its id, or to an answer before its signature.
void WriteRequestNonce(ELDPacket& packet, const AnswerNonce& nonce);
// The nonce of a received request; false when it is too short to hold one (a described request).
bool ReadRequestNonce(ELDPacket& request, AnswerNonce& nonce);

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
