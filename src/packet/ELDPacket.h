// The typed message buffer of the datagram protocol. Four header bytes (scrambling seed and
// checksum, little-endian) precede the payload; payload fields are big-endian, untagged and
// unpadded, and begin with the 16-bit packet id.
#pragma once

#include <cstdint>

// Thrown by pointer to a heap object; whoever catches it deletes it.
class ELDPacketException {
public:
    // The one code in use: a read would pass the end of the payload.
    static constexpr int32_t kReadPastEnd = 1;

    explicit ELDPacketException(int32_t code) : code(code) {}

    int32_t code;
};

class ELDPacket {
public:
    ELDPacket();
    virtual ~ELDPacket();
    // A copy would share rawBuffer with its original.
    ELDPacket(const ELDPacket&) = delete;
    ELDPacket& operator=(const ELDPacket&) = delete;

    void Destroy();
    // Attaches received bytes (header included) for reading; the caller keeps the block and keeps
    // it alive while the packet uses it. Refuses (0, packet unchanged) a block below 6 bytes.
    int SetBuffer(unsigned char* block, int length);
    // The block and its length 4 + the bytes written; the block stays the packet's.
    void GetBuffer(unsigned char*& block, int& length);

    // Writes store big-endian at position and advance it. Unsigned values go through the signed
    // operation of their width, which stores the same bytes.
    ELDPacket& operator<<(short value);
    ELDPacket& operator<<(char value);
    ELDPacket& operator<<(long value);  // 4 bytes, whatever the width of long
    // The text's bytes only: no terminating zero and no length.
    ELDPacket& operator<<(const char* text);

    // Each read sets the destination to 0 first; a read past the payload throws
    // ELDPacketException(1) and leaves position where it was.
    void Get(long* value);
    void Get(unsigned long* value);
    void Get(short* value);
    void Get(unsigned short* value);
    void Get(char* value);
    void Get(unsigned char* value);

    // Mode 0 sets position, mode 1 moves it, any other mode does nothing. Not checked against the
    // payload: a read there fails with the exception, a write there grows the buffer.
    void Seek(long offset, char mode);
    // The id at payload offset 0, or 0 when the payload is shorter; position is kept.
    short GetPacketID();

    // Scrambles the written bytes in place under a seed drawn from the calendar time.
    void EncryptPacket();
    // The same, with the calendar time (seconds since 1970, UTC) given by the caller.
    void EncryptPacket(uint32_t calendarSeconds);
    // Unscrambles a received packet in place over its whole payload; 1 when the checksum matches.
    int DecryptPacket();

    int32_t Position() const { return position; }
    int32_t PayloadSize() const { return payloadSize; }

private:
    void QueryBufferSpace(int64_t count);
    bool WriteAllowed(int64_t count);
    void StoreBigEndian(uint32_t value, int width);
    uint32_t ReadBigEndian(int width);
    int32_t BytesWritten() const;
    void ReleaseBlock();
    void OwnNewBlock(int32_t newPayloadSize);

    int32_t position;
    // While writing: the capacity allocated so far. After SetBuffer: exactly the received
    // payload. Reads are bounded by it.
    int32_t payloadSize;
    unsigned char* rawBuffer;  // 4 header bytes, then at least payloadSize bytes
    unsigned char* payload;    // always rawBuffer + 4
    int32_t isLent;            // 1: rawBuffer came from SetBuffer and is never released here
};
