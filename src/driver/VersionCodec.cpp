/*
 * Writes and reads both directions of the version exchange, so each writer here has a reader that
 * mirrors its field order. Readers seek to the start and check the id before trusting anything
 * else. The reply reader also notes where the fields end, and the trailer reader needs that number
 * to tell whether a trailer fits behind them.
 */
#include "driver/VersionCodec.h"

#include <algorithm>

#include "packet/ELDPacket.h"

namespace {

constexpr long kNonceOffset = 2;  // right after the id

// Reads past the end of the packet throw ELDPacketException by pointer; the catcher owns it.
template <typename Read>
bool Guarded(Read read) {
    try {
        return read();
    } catch (ELDPacketException* error) {
        delete error;
        return false;
    }
}

// A packet too short for even the id counts as a failed read, so callers treat it like a foreign
// id.
bool ReadId(ELDPacket& packet, short& id) {
    packet.Seek(0, 0);
    return Guarded([&] {
        packet.Get(&id);
        return true;
    });
}

template <size_t N>
void WriteBytes(ELDPacket& packet, const std::array<uint8_t, N>& bytes) {
    for (uint8_t byte : bytes) packet << static_cast<char>(byte);
}

// Byte by byte: a host with a zero inside still takes the length it states.
void WriteText(ELDPacket& packet, const std::string& text) {
    for (char character : text) packet << character;
}

}  // namespace

void WriteVersionRequest(ELDPacket& packet, const VersionRequest& request) {
    packet << kVersionPacketId;
    if (request.nonce) WriteBytes(packet, *request.nonce);
}

bool ReadVersionRequest(ELDPacket& packet, VersionRequest& request) {
    short id = 0;
    if (!ReadId(packet, id) || id != kVersionPacketId) return false;
    // Clears a nonce left from an earlier use of the same object, since the short form returns
    // without setting one.
    request.nonce.reset();
    // With 2 bytes of id and 16 of nonce, a payload of 17 bytes is still taken as a request
    // without a nonce, while 18 is enough to read one. The test also keeps the unguarded reads
    // below inside the packet.
    if (packet.PayloadSize() < kNonceOffset + static_cast<int32_t>(kAnswerNonceSize)) return true;
    AnswerNonce nonce;
    packet.Seek(kNonceOffset, 0);
    for (uint8_t& byte : nonce) packet.Get(&byte);
    request.nonce = nonce;
    return true;
}

bool WriteVersionReply(ELDPacket& packet, const VersionReply& reply) {
    if (reply.servers.size() > kMostServers) return false;
    for (const VersionReply::Server& server : reply.servers)
        if (server.host.size() > kLongestHost) return false;
    // The casts choose the width of each field. A count of 40000 goes out as the short -25536, and
    // the reader gets 40000 back because it reads the same bits unsigned.
    packet << kVersionPacketId << static_cast<long>(static_cast<int32_t>(reply.version))
           << static_cast<short>(reply.servers.size());
    for (const VersionReply::Server& server : reply.servers) {
        packet << static_cast<short>(server.port) << static_cast<short>(server.host.size());
        WriteText(packet, server.host);
    }
    return true;
}

ReplyRead ReadVersionReply(ELDPacket& packet, VersionReply& reply) {
    short id = 0;
    if (!ReadId(packet, id) || id != kVersionPacketId) return ReplyRead::OtherPacket;

    VersionReply read;
    const bool complete = Guarded([&] {
        unsigned long version = 0;
        unsigned short count = 0;
        packet.Get(&version);
        read.version = static_cast<uint32_t>(version);
        packet.Get(&count);
        for (unsigned i = 0; i < count; ++i) {
            unsigned short port = 0;
            short length = 0;
            packet.Get(&port);
            packet.Get(&length);
            // Without this test a negative length would skip the loop below and pass as an empty
            // host.
            if (length < 0) return false;
            std::string host;
            for (short c = 0; c < length; ++c) {
                char character = 0;
                packet.Get(&character);
                host += character;
            }
            read.servers.push_back({port, std::move(host)});
        }
        // Must be taken right after the last host, before anything else moves the position. One
        // server with a 9-byte host gives 2 + 4 + 2 + 2 + 2 + 9 = 21.
        read.fieldsSize = static_cast<size_t>(packet.Position());
        return true;
    });
    if (!complete) return ReplyRead::Malformed;
    reply = std::move(read);
    return ReplyRead::Answer;
}

void WriteAnswerTrailer(ELDPacket& packet, const AnswerTrailer& trailer) {
    WriteBytes(packet, trailer.nonce);
    WriteBytes(packet, trailer.signature);
}

bool ReadAnswerTrailer(const unsigned char* answer, size_t size, size_t fieldsSize, AnswerTrailer& trailer) {
    // The first test keeps the unsigned subtraction from wrapping. With 21 bytes of fields and an
    // 80-byte trailer, 101 bytes is the smallest answer accepted.
    if (fieldsSize > size || size - fieldsSize < kAnswerTrailerSize) return false;
    // Counted back from the end, so extra bytes between the fields and the trailer are skipped.
    const unsigned char* at = answer + size - kAnswerTrailerSize;
    std::copy(at, at + kAnswerNonceSize, trailer.nonce.begin());
    std::copy(at + kAnswerNonceSize, answer + size, trailer.signature.begin());
    return true;
}
