#include "packet/ELDPacket.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int32_t kHeaderSize = 4;
constexpr int32_t kIdSize = 2;
// Growth gives exactly what a write needs plus this, not a geometric reserve: packets are small.
constexpr int32_t kGrowthSpare = 5;

}  // namespace

ELDPacket::ELDPacket() : position(0), payloadSize(0), rawBuffer(nullptr), payload(nullptr), isLent(0) {
    OwnNewBlock(0);
}

ELDPacket::~ELDPacket() { ReleaseBlock(); }

void ELDPacket::ReleaseBlock() {
    if (!isLent) delete[] rawBuffer;
    rawBuffer = nullptr;
    payload = nullptr;
}

// Zero-filled, so bytes skipped by a write beyond the written ones read as 0.
void ELDPacket::OwnNewBlock(int32_t newPayloadSize) {
    unsigned char* block = new unsigned char[newPayloadSize + kHeaderSize]();
    if (rawBuffer != nullptr) std::memcpy(block, rawBuffer, static_cast<size_t>(payloadSize) + kHeaderSize);
    ReleaseBlock();
    rawBuffer = block;
    payload = block + kHeaderSize;
    payloadSize = newPayloadSize;
    isLent = 0;
}

void ELDPacket::Destroy() {
    ReleaseBlock();
    isLent = 0;
    payloadSize = 0;
    OwnNewBlock(0);
    position = 0;
}

int ELDPacket::SetBuffer(unsigned char* block, int length) {
    if (length < kHeaderSize + kIdSize) return 0;
    ReleaseBlock();
    rawBuffer = block;
    payload = block + kHeaderSize;
    payloadSize = length - kHeaderSize;
    position = 0;
    isLent = 1;
    return 1;
}

// position may stand outside the payload after a Seek without a write; the length handed out (and
// the bytes scrambled) never reach past the block.
int32_t ELDPacket::BytesWritten() const {
    if (position < 0) return 0;
    return position < payloadSize ? position : payloadSize;
}

void ELDPacket::GetBuffer(unsigned char*& block, int& length) {
    block = rawBuffer;
    length = kHeaderSize + BytesWritten();
}

void ELDPacket::QueryBufferSpace(int64_t count) {
    const int64_t need = static_cast<int64_t>(position) + count;
    if (need < payloadSize) return;
    if (need + kGrowthSpare > std::numeric_limits<int32_t>::max() - kHeaderSize)
        throw std::bad_alloc();  // a payload this large cannot be described by payloadSize
    OwnNewBlock(static_cast<int32_t>(need + kGrowthSpare));
}

// A write at a negative position (reachable only through Seek) would land in front of the
// payload; it is dropped instead, leaving the packet as it was.
bool ELDPacket::WriteAllowed(int64_t count) {
    if (position < 0) return false;
    QueryBufferSpace(count);
    return true;
}

void ELDPacket::StoreBigEndian(uint32_t value, int width) {
    if (!WriteAllowed(width)) return;
    for (int i = width - 1; i >= 0; --i) payload[position++] = static_cast<unsigned char>(value >> (8 * i));
}

ELDPacket& ELDPacket::operator<<(short value) {
    StoreBigEndian(static_cast<uint16_t>(value), 2);
    return *this;
}

ELDPacket& ELDPacket::operator<<(char value) {
    StoreBigEndian(static_cast<unsigned char>(value), 1);
    return *this;
}

ELDPacket& ELDPacket::operator<<(long value) {
    StoreBigEndian(static_cast<uint32_t>(value), 4);
    return *this;
}

ELDPacket& ELDPacket::operator<<(const char* text) {
    const size_t length = std::strlen(text);
    if (!WriteAllowed(static_cast<int64_t>(length))) return *this;
    std::memcpy(payload + position, text, length);
    position += static_cast<int32_t>(length);
    return *this;
}

uint32_t ELDPacket::ReadBigEndian(int width) {
    if (position < 0 || static_cast<int64_t>(position) + width > payloadSize)
        throw new ELDPacketException(ELDPacketException::kReadPastEnd);
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | payload[position++];
    return value;
}

void ELDPacket::Get(long* value) {
    *value = 0;
    *value = static_cast<int32_t>(ReadBigEndian(4));
}

void ELDPacket::Get(unsigned long* value) {
    *value = 0;
    *value = ReadBigEndian(4);
}

void ELDPacket::Get(short* value) {
    *value = 0;
    *value = static_cast<short>(static_cast<uint16_t>(ReadBigEndian(2)));
}

void ELDPacket::Get(unsigned short* value) {
    *value = 0;
    *value = static_cast<unsigned short>(ReadBigEndian(2));
}

void ELDPacket::Get(char* value) {
    *value = 0;
    *value = static_cast<char>(ReadBigEndian(1));
}

void ELDPacket::Get(unsigned char* value) {
    *value = 0;
    *value = static_cast<unsigned char>(ReadBigEndian(1));
}

// Saturates instead of wrapping, so a far seek cannot come back round into the payload.
void ELDPacket::Seek(long offset, char mode) {
    int64_t target;
    if (mode == 0) target = offset;
    else if (mode == 1) target = static_cast<int64_t>(position) + offset;
    else return;
    if (target > std::numeric_limits<int32_t>::max()) target = std::numeric_limits<int32_t>::max();
    if (target < std::numeric_limits<int32_t>::min()) target = std::numeric_limits<int32_t>::min();
    position = static_cast<int32_t>(target);
}

short ELDPacket::GetPacketID() {
    if (payloadSize < kIdSize) return 0;
    const int32_t saved = position;
    position = 0;
    short id = 0;
    Get(&id);
    position = saved;
    return id;
}
