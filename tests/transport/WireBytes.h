// Small helpers shared by the transport tests: addresses, payload patterns and datagrams built by
// hand the way a remote peer would put them on the wire.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "packet/ELDPacket.h"
#include "platform/Socket.h"
#include "transport/DatagramHeader.h"

using Bytes = std::vector<unsigned char>;

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Bytes that differ with position and seed, so a misplaced or missing fragment shows.
inline Bytes Pattern(int size, uint32_t seed) {
    Bytes bytes(static_cast<size_t>(size));
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

inline Bytes Datagram(uint16_t flags, uint16_t length, uint32_t sequence, uint32_t messageId,
                      const Bytes& payload = {}) {
    Bytes bytes(DatagramHeader::SIZE + payload.size());
    DatagramHeader header;
    header.flags = flags;
    header.length = length;
    header.sequence = sequence;
    header.messageId = messageId;
    header.Write(bytes.data());
    if (!payload.empty()) std::memcpy(bytes.data() + DatagramHeader::SIZE, payload.data(), payload.size());
    return bytes;
}

inline DatagramHeader HeaderOf(const Bytes& datagram) { return DatagramHeader::Read(datagram.data()); }

// A described version request (packet 65, no nonce), scrambled as the patcher sends it.
inline Bytes ScrambledVersionRequest() {
    ELDPacket request;
    request << static_cast<short>(65);
    request.EncryptPacket();
    unsigned char* bytes;
    int count;
    request.GetBuffer(bytes, count);
    return Bytes(bytes, bytes + count);
}
