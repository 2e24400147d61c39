// Helpers shared by the packet tests: the bytes a packet hands out, and received blocks.
#pragma once

#include <vector>

#include "packet/ELDPacket.h"

using Bytes = std::vector<unsigned char>;

inline Bytes BufferOf(ELDPacket& packet) {
    unsigned char* block = nullptr;
    int length = 0;
    packet.GetBuffer(block, length);
    return Bytes(block, block + length);
}

inline Bytes PayloadOf(ELDPacket& packet) {
    Bytes all = BufferOf(packet);
    return Bytes(all.begin() + 4, all.end());
}

// A received block: four header bytes (zero) followed by the payload.
inline Bytes Received(const Bytes& payload) {
    Bytes block(4 + payload.size(), 0);
    for (size_t i = 0; i < payload.size(); ++i) block[4 + i] = payload[i];
    return block;
}

// Runs a read that must fail; returns the exception's code, or -1 when nothing was thrown.
template <typename Read>
int ThrownCode(Read read) {
    try {
        read();
    } catch (ELDPacketException* error) {
        int code = error->code;
        delete error;
        return code;
    }
    return -1;
}
