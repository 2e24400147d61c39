// The 12-byte header in front of every datagram of the reliability protocol, and the limits that
// follow from it. All fields are little-endian on the wire, whatever the host's byte order.
#pragma once

#include <cstdint>

struct DatagramHeader {
    // Bits 0-7 of flags hold the fragment index; these three bits say what kind of datagram it is.
    static constexpr uint16_t ACK = 0x0100;
    static constexpr uint16_t RELIABLE = 0x0200;
    static constexpr uint16_t FRAGMENT = 0x0400;
    static constexpr uint16_t INDEX_MASK = 0x00FF;

    static constexpr int SIZE = 12;

    uint16_t flags = 0;
    // Length of the whole message including this header (in a fragment too); 0 in an acknowledgement.
    uint16_t length = 0;
    // In an acknowledgement: the sequence number of the datagram acknowledged.
    uint32_t sequence = 0;
    // In a fragment: the sequence number of fragment 0 of its message; otherwise 0.
    uint32_t messageId = 0;

    void Write(unsigned char* bytes) const;
    static DatagramHeader Read(const unsigned char* bytes);
};

constexpr int kLargestDatagram = 1024;
constexpr int kPayloadPerDatagram = kLargestDatagram - DatagramHeader::SIZE;
// The length field has 16 bits, so a message cannot be longer than this, header included.
constexpr int kLargestMessage = 65535;
constexpr int kLargestPayload = kLargestMessage - DatagramHeader::SIZE;
constexpr int kMostFragments = kLargestPayload / kPayloadPerDatagram + 1;

// Number of fragments of a message that is split: the last may be a bare header when the
// payload is a multiple of kPayloadPerDatagram. Needs totalLength >= the header size.
constexpr int FragmentCount(int totalLength) { return (totalLength - DatagramHeader::SIZE) / kPayloadPerDatagram + 1; }

// Payload bytes that fragment index of a message of totalLength carries.
constexpr int FragmentPayload(int totalLength, int index) {
    return index < FragmentCount(totalLength) - 1 ? kPayloadPerDatagram
                                                  : totalLength - DatagramHeader::SIZE - kPayloadPerDatagram * index;
}
