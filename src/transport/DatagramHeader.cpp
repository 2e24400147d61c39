/*
 * Converts the header between its four fields and 12 bytes by shifting single bytes, so neither
 * the host's byte order nor the buffer's alignment matters. Neither direction checks the size; the
 * caller must supply at least 12 bytes.
 */
#include "transport/DatagramHeader.h"

namespace {

void Put16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, uint32_t value) {
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint16_t Get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t Get32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

void DatagramHeader::Write(unsigned char* bytes) const {
    Put16(bytes, flags);
    Put16(bytes + 2, length);
    Put32(bytes + 4, sequence);
    Put32(bytes + 8, messageId);
}

DatagramHeader DatagramHeader::Read(const unsigned char* bytes) {
    DatagramHeader header;
    header.flags = Get16(bytes);
    header.length = Get16(bytes + 2);
    header.sequence = Get32(bytes + 4);
    header.messageId = Get32(bytes + 8);
    return header;
}
