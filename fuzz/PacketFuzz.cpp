// Arbitrary bytes attached to a packet, unscrambled, then driven by an arbitrary script of typed
// reads, seeks and writes: no access ever leaves the block, a failed read throws code 1 and leaves
// position where it was, and the length handed out never passes the block.
//
// Input: 2 bytes (little-endian) of block length, the block, then the script.
#include "packet/ELDPacket.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Writes far out would only measure the allocator; reads and seeks go anywhere.
constexpr int32_t kWriteReach = 1 << 16;

class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

template <typename T>
void Read(ELDPacket& packet, int width) {
    const int32_t before = packet.Position();
    T value = 1;
    try {
        packet.Get(&value);
    } catch (ELDPacketException* error) {
        Check(error->code == 1 && packet.Position() == before && value == 0);
        delete error;
        return;
    }
    Check(packet.Position() == before + width && packet.Position() <= packet.PayloadSize());
}

void ReadWholeBuffer(ELDPacket& packet) {
    unsigned char* block = nullptr;
    int length = 0;
    packet.GetBuffer(block, length);
    Check(length >= 4 && length <= 4 + packet.PayloadSize());
    volatile unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum = sum + block[i];
}

void Run(ELDPacket& packet, Script& script) {
    while (!script.Done()) {
        const bool writable = packet.Position() <= kWriteReach;
        switch (script.Byte() % 12) {
        case 0:
            Read<long>(packet, 4);
            break;
        case 1:
            Read<unsigned long>(packet, 4);
            break;
        case 2:
            Read<short>(packet, 2);
            break;
        case 3:
            Read<unsigned short>(packet, 2);
            break;
        case 4:
            Read<char>(packet, 1);
            break;
        case 5:
            Read<unsigned char>(packet, 1);
            break;
        case 6: {
            const long offset = static_cast<int32_t>(script.Word());
            packet.Seek(offset, static_cast<char>(script.Byte() % 3));
            break;
        }
        case 7: {
            const int32_t before = packet.Position();
            packet.GetPacketID();
            Check(packet.Position() == before);
            break;
        }
        case 8: {
            const int high = script.Byte();
            if (writable) packet << static_cast<short>(high << 8 | script.Byte());
            break;
        }
        case 9:
            if (writable) packet << static_cast<long>(static_cast<int32_t>(script.Word()));
            break;
        case 10:
            if (writable) packet << static_cast<char>(script.Byte());
            break;
        case 11: {
            char text[17] = {};
            const int length = script.Byte() % 17;
            for (int i = 0; i < length; ++i) text[i] = static_cast<char>(script.Byte() | 1);
            if (writable) packet << text;
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t length = data[0] | (data[1] << 8);
    if (length > size - 2) length = size - 2;
    // Exactly `length` bytes on the heap, so AddressSanitizer sees any access past them. Declared
    // before the packet: a lent block must outlive it.
    std::vector<unsigned char> block(data + 2, data + 2 + length);
    Script script(data + 2 + length, size - 2 - length);

    ELDPacket packet;
    const int attached = packet.SetBuffer(block.data(), static_cast<int>(length));
    Check(attached == (length >= 6 ? 1 : 0));
    if (attached) packet.DecryptPacket();
    Run(packet, script);
    ReadWholeBuffer(packet);
    packet.EncryptPacket(0);
    ReadWholeBuffer(packet);
    return 0;
}
