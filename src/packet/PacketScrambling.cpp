// The payload is XORed with a key stream seeded from a 16-bit value that travels in header bytes
// 0-1; header bytes 2-3 carry the additive checksum of the plain payload. Both header fields are
// little-endian, unlike the payload.
#include "packet/ELDPacket.h"

#include "packet/RandomRange.h"
#include "platform/Clock.h"

namespace {

constexpr unsigned kSeedHigh = 512;
constexpr unsigned kKeyHigh = 255;

void XorKeyStream(unsigned char* bytes, int32_t count, unsigned seed) {
    RandomRange key(0, kKeyHigh, seed);
    for (int32_t i = 0; i < count; ++i) bytes[i] ^= static_cast<unsigned char>(key.Draw());
}

uint16_t Checksum(const unsigned char* bytes, int32_t count) {
    uint16_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

void StoreLittleEndian(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

uint16_t ReadLittleEndian(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

}  // namespace

void ELDPacket::EncryptPacket() { EncryptPacket(platform::CalendarSeconds()); }

// The seed generator is rebuilt from the clock for every packet, so packets scrambled within the
// same second share seed and key stream.
void ELDPacket::EncryptPacket(uint32_t calendarSeconds) {
    RandomRange seeds(0, kSeedHigh, calendarSeconds);
    const unsigned seed = seeds.Draw();
    const int32_t count = BytesWritten();
    StoreLittleEndian(rawBuffer, static_cast<uint16_t>(seed));
    StoreLittleEndian(rawBuffer + 2, Checksum(payload, count));
    XorKeyStream(payload, count, seed);
}

int ELDPacket::DecryptPacket() {
    const unsigned seed = ReadLittleEndian(rawBuffer);
    const uint16_t expected = ReadLittleEndian(rawBuffer + 2);
    XorKeyStream(payload, payloadSize, seed);
    return Checksum(payload, payloadSize) == expected ? 1 : 0;
}
