// Packet 65, the version exchange with the master server: the request, and the answer with the
// current version and the patch servers that serve it. The patcher and the reference master server
// write and read it with these functions only, so the two cannot drift apart.
//
//   request payload: id 65 | nonce (16 bytes, signed form only) | anything else, ignored
//   answer payload:  id 65 | version (32) | count (16) | count x (port (16) | length (16) | host)
//                    | anything else | nonce (16) | signature (64), signed form only
//
// All numbers are big-endian, in the typed encoding of ELDPacket. The described form carries no
// nonce and no trailer; a peer that knows neither stops reading before both. What the signature
// covers is AnswerSignature's concern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "patchlib/core/Crypto.h"

class ELDPacket;

constexpr short kVersionPacketId = 65;

constexpr size_t kAnswerNonceSize = 16;
constexpr size_t kAnswerSignatureSize = sizeof(patchlib::Signature);
constexpr size_t kAnswerTrailerSize = kAnswerNonceSize + kAnswerSignatureSize;

using AnswerNonce = std::array<uint8_t, kAnswerNonceSize>;

struct VersionRequest {
    std::optional<AnswerNonce> nonce;  // asks for the signed form
};

struct VersionReply {
    struct Server {
        uint16_t port;
        std::string host;  // any bytes, zeros included; at most kLongestHost of them
    };
    uint32_t version = 0;
    std::vector<Server> servers;  // at most kMostServers
    size_t fieldsSize = 0;        // set by the reader: payload bytes up to the last entry's host, id included
};

// The widths of the count and of the signed host length.
constexpr size_t kMostServers = 0xFFFF;
constexpr size_t kLongestHost = 0x7FFF;

// The last bytes of a signed answer: the request's nonce again, then the signature, r then s.
struct AnswerTrailer {
    AnswerNonce nonce;
    patchlib::Signature signature;
};

void WriteVersionRequest(ELDPacket& packet, const VersionRequest& request);
// False when the packet is not a version request. A request too short to hold a nonce is the
// described one.
bool ReadVersionRequest(ELDPacket& packet, VersionRequest& request);

// False, with nothing written, when the reply has more servers or a longer host than the
// fields can state.
bool WriteVersionReply(ELDPacket& packet, const VersionReply& reply);

enum class ReplyRead {
    OtherPacket,  // not a version answer: the query drops it and goes on waiting
    Answer,       // read completely into the reply
    Malformed,    // id 65, but too short for its fields or with a negative host length
};

// Reads the whole packet from its start before anything is taken from it, so that a damaged
// answer leaves the reply as it was.
ReplyRead ReadVersionReply(ELDPacket& packet, VersionReply& reply);

// Appends the trailer to an answer written so far.
void WriteAnswerTrailer(ELDPacket& packet, const AnswerTrailer& trailer);
// The trailer of a received answer payload whose fields take fieldsSize bytes; false when no
// trailer fits after them.
bool ReadAnswerTrailer(const unsigned char* answer, size_t size, size_t fieldsSize, AnswerTrailer& trailer);
