#include "packet/ELDPacket.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "packet/PacketBytes.h"

namespace {

// One second of the calendar clock for the tests that need a fixed seed.
constexpr uint32_t kSecond = 1000000000u;

unsigned SeedOf(const Bytes& block) { return block[0] | (block[1] << 8); }
unsigned ChecksumOf(const Bytes& block) { return block[2] | (block[3] << 8); }

Bytes Scrambled(const Bytes& payload, uint32_t seconds) {
    ELDPacket packet;
    for (unsigned char byte : payload) packet << static_cast<char>(byte);
    packet.EncryptPacket(seconds);
    return BufferOf(packet);
}

// The whole datagram for one clock value, byte for byte: what the master server must undo.
TEST(PacketScrambling, KnownAnswer) {
    ELDPacket packet;
    packet << short(65) << long(1);
    packet.EncryptPacket(kSecond);
    EXPECT_EQ((Bytes{0x8B, 0x01, 0x42, 0x00, 0xB8, 0xD8, 0xFE, 0xF7, 0xD4, 0x24}), BufferOf(packet));
}

TEST(PacketScrambling, IdOnlyPacketGetsChecksumSixtyFive) {
    Bytes block = Scrambled({0x00, 0x41}, kSecond);
    EXPECT_EQ(0x41, block[2]);
    EXPECT_EQ(0x00, block[3]);
}

TEST(PacketScrambling, EmptyPayloadStillGetsASeed) {
    ELDPacket packet;
    packet.EncryptPacket(kSecond);
    Bytes block = BufferOf(packet);
    ASSERT_EQ(4u, block.size());
    EXPECT_EQ(SeedOf(Scrambled({0x00, 0x41}, kSecond)), SeedOf(block));
    EXPECT_EQ(0u, ChecksumOf(block));
    EXPECT_EQ(0, packet.PayloadSize());
}

TEST(PacketScrambling, SameSecondGivesSameSeedAndKeyStream) {
    Bytes payload(40, 0x5A);
    EXPECT_EQ(Scrambled(payload, kSecond + 7), Scrambled(payload, kSecond + 7));
}

// Over twenty thousand consecutive seconds the seed takes every value of 0..512 and none above.
TEST(PacketScrambling, SeedCoversZeroToFiveHundredTwelve) {
    std::set<unsigned> seeds;
    for (uint32_t seconds = 0; seconds < 20000; ++seconds) seeds.insert(SeedOf(Scrambled({0x00, 0x41}, seconds)));
    for (uint32_t seconds : {0xFFFFFFFFu, 0x80000000u, kSecond}) seeds.insert(SeedOf(Scrambled({0x00, 0x41}, seconds)));
    EXPECT_EQ(513u, seeds.size());
    EXPECT_EQ(0u, *seeds.begin());
    EXPECT_EQ(512u, *seeds.rbegin());

    ELDPacket clocked;  // the calendar clock itself
    clocked << short(65);
    clocked.EncryptPacket();
    EXPECT_LE(SeedOf(BufferOf(clocked)), 512u);
}

// Random payloads of many sizes, scrambled at many clock values: the receiver restores each one
// and reports a matching checksum; the scrambled bytes are not the plain ones.
TEST(PacketScrambling, DecryptRestoresWhatEncryptScrambled) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t size : {2u, 3u, 7u, 8u, 64u, 255u, 256u, 257u, 1000u, 5000u}) {
        for (int round = 0; round < 10; ++round) {
            Bytes payload(size);
            for (unsigned char& b : payload) b = static_cast<unsigned char>(byte(random));
            Bytes block = Scrambled(payload, static_cast<uint32_t>(random()));
            ASSERT_EQ(size + 4, block.size());
            if (size >= 64) {
                EXPECT_NE(payload, Bytes(block.begin() + 4, block.end()));
            }

            ELDPacket received;
            ASSERT_EQ(1, received.SetBuffer(block.data(), static_cast<int>(block.size())));
            EXPECT_EQ(1, received.DecryptPacket()) << "size " << size;
            EXPECT_EQ(payload, Bytes(block.begin() + 4, block.end())) << "size " << size;
        }
    }
}

// A damaged byte fails the checksum, yet every other byte still comes out plain.
TEST(PacketScrambling, OneChangedByteFailsTheChecksumOnly) {
    Bytes payload(50);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t damaged : {size_t(0), size_t(25), size_t(49)}) {
        Bytes block = Scrambled(payload, kSecond);
        block[4 + damaged] ^= 0x10;
        ELDPacket received;
        ASSERT_EQ(1, received.SetBuffer(block.data(), static_cast<int>(block.size())));
        EXPECT_EQ(0, received.DecryptPacket()) << "byte " << damaged;
        Bytes expected = payload;
        expected[damaged] ^= 0x10;
        EXPECT_EQ(expected, Bytes(block.begin() + 4, block.end())) << "byte " << damaged;
    }
}

// Scrambling covers only the written bytes, even when position was moved past them.
TEST(PacketScrambling, StaysWithinTheBlockAfterSeekingPastIt) {
    ELDPacket packet;
    packet << short(65);
    packet.Seek(100, 1);
    packet.EncryptPacket(kSecond);
    Bytes block = BufferOf(packet);
    EXPECT_EQ(4u + 7u, block.size());
}

}  // namespace
