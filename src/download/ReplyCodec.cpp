/*
 * Turns the bytes of a patch server's reply into a Reply and back, and holds the name and space
 * rules the download applies. DecodeReply picks the layout from the first four bytes, and both
 * decoders ask Available before reading further fields. Nothing is kept between calls: after
 * NeedMore the caller passes the same bytes again with more behind them.
 */
#include "download/ReplyCodec.h"

#include <cctype>

namespace download {

namespace {

uint16_t GetUint16(const unsigned char* in) { return static_cast<uint16_t>(in[0] << 8 | in[1]); }

void AppendUint16(std::vector<unsigned char>& out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void AppendUint32(std::vector<unsigned char>& out, uint32_t value) {
    unsigned char bytes[4];
    PutUint32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

Reply Outcome(ReplyKind kind) {
    Reply reply;
    reply.kind = kind;
    return reply;
}

// Whether the first `needed` bytes are there. When they are not, the outcome says why: still
// arriving, or more than one receive buffer could ever hold.
bool Available(std::size_t needed, std::size_t count, Reply& outcome) {
    // Tested before arrival, so a hopeless length is reported at once instead of waiting for bytes
    // the buffer has no room for. A name length of 2490 needs 10 + 2490 = 2500 and passes; 2491 is
    // Malformed.
    if (needed > kReplyCapacity) {
        outcome = Outcome(ReplyKind::Malformed);
        return false;
    }
    if (needed > count) {
        outcome = Outcome(ReplyKind::NeedMore);
        return false;
    }
    return true;
}

// Version in bytes 0-3, size in 4-7, name length in 8-9, then the name. On a shortfall Available
// has already put the outcome into reply, so it is returned as it stands.
Reply DecodeHeader(const unsigned char* bytes, std::size_t count) {
    Reply reply;
    if (!Available(10, count, reply)) return reply;
    std::size_t nameLength = GetUint16(bytes + 8);
    if (!Available(10 + nameLength, count, reply)) return reply;
    reply.kind = ReplyKind::FileHeader;
    reply.length = 10 + nameLength;
    reply.header.version = GetUint32(bytes);
    reply.header.size = GetUint32(bytes + 4);
    reply.header.name.assign(reinterpret_cast<const char*>(bytes + 10), nameLength);
    return reply;
}

Reply DecodeRefusal(const unsigned char* bytes, std::size_t count) {
    Reply reply;
    if (!Available(7, count, reply)) return reply;
    reply.kind = ReplyKind::Refusal;
    reply.refusal.reason = bytes[4];
    unsigned entries = GetUint16(bytes + 5);
    std::size_t position = 7;
    for (unsigned i = 0; i < entries; ++i) {
        // Each entry is port, host length, host. One that is not whole drops the entries decoded
        // before it, and the next call starts over.
        Reply shortfall;
        if (!Available(position + 4, count, shortfall)) return shortfall;
        AlternativeServer server;
        server.port = GetUint16(bytes + position);
        std::size_t hostLength = GetUint16(bytes + position + 2);
        if (!Available(position + 4 + hostLength, count, shortfall)) return shortfall;
        server.host.assign(reinterpret_cast<const char*>(bytes + position + 4), hostLength);
        reply.refusal.servers.push_back(std::move(server));
        position += 4 + hostLength;
    }
    reply.length = position;
    return reply;
}

}  // namespace

Reply DecodeReply(const unsigned char* bytes, std::size_t count) {
    Reply shortfall;
    if (!Available(4, count, shortfall)) return shortfall;
    return GetUint32(bytes) == 0 ? DecodeRefusal(bytes, count) : DecodeHeader(bytes, count);
}

std::vector<unsigned char> EncodeFileHeader(const FileHeader& header) {
    std::vector<unsigned char> out;
    AppendUint32(out, header.version);
    AppendUint32(out, header.size);
    AppendUint16(out, static_cast<uint16_t>(header.name.size()));
    out.insert(out.end(), header.name.begin(), header.name.end());
    return out;
}

std::vector<unsigned char> EncodeRefusal(const Refusal& refusal) {
    std::vector<unsigned char> out;
    // The zero stands where a header has its version; DecodeReply tells a refusal by it.
    AppendUint32(out, 0);
    out.push_back(refusal.reason);
    AppendUint16(out, static_cast<uint16_t>(refusal.servers.size()));
    for (const AlternativeServer& server : refusal.servers) {
        AppendUint16(out, server.port);
        AppendUint16(out, static_cast<uint16_t>(server.host.size()));
        out.insert(out.end(), server.host.begin(), server.host.end());
    }
    return out;
}

void PutUint32(unsigned char* out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

uint32_t GetUint32(const unsigned char* in) {
    // Widened before shifting: as a promoted int, a first byte of 0x80 or more would shift into
    // the sign bit.
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 | static_cast<uint32_t>(in[2]) << 8 |
           static_cast<uint32_t>(in[3]);
}

bool IsBareFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 keeps the zero byte in the set; without it the string would end before
    // it.
    return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool IsFetchedWhole(const std::string& name) {
    if (name.empty()) return false;
    // Only the last character counts, in either case. The cast matters because tolower is
    // undefined for negative char values.
    int last = std::tolower(static_cast<unsigned char>(name.back()));
    return last == 't' || last == 'x';
}

// Widened first, since the product can exceed 32 bits. A size of 3 gives 450 / 100 = 4.
uint64_t RequiredFreeBytes(uint32_t fileSize) { return static_cast<uint64_t>(fileSize) * 150 / 100; }

}  // namespace download
