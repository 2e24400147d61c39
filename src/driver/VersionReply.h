// The master server's answer to the version request (packet 65): the current version and the
// patch servers that serve it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ELDPacket;

constexpr short kVersionPacketId = 65;

struct VersionReply {
    struct Server {
        uint16_t port;
        std::string host;
    };
    uint32_t version = 0;
    std::vector<Server> servers;
    size_t fieldsSize = 0;  // payload bytes up to the last entry's host, id included
};

enum class ReplyRead {
    OtherPacket,  // not a version answer: the query drops it and goes on waiting
    Answer,       // read completely into the reply
    Malformed,    // id 65, but too short for its fields or with a negative host length
};

// Reads the whole packet from its start before anything is taken from it, so that a damaged
// answer leaves nothing behind. Writes the traces "Case 65" and "Nombre de Server [n]" as it
// reaches those fields.
ReplyRead ReadVersionReply(ELDPacket& packet, VersionReply& reply);
