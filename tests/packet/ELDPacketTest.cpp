/*
 * Tests how ELDPacket stores values through <<, reads them back through Get and hands out its
 * bytes. Both directions share one position, which counts from the payload behind four header
 * bytes and can be moved with Seek. Write tests start from an empty packet, while read tests lay
 * the packet over a received block with SetBuffer. Tables cover the value types and the reads that
 * must fail; the single tests cover block ownership, refused blocks and seeking.
 */
#include "packet/ELDPacket.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>

#include "packet/PacketBytes.h"

namespace {

// With no payload there is no id to read, and GetPacketID answers 0.
TEST(ELDPacket, NewPacketIsHeaderOnly) {
    ELDPacket packet;
    EXPECT_EQ(4u, BufferOf(packet).size());
    EXPECT_EQ(0, packet.GetPacketID());
    EXPECT_EQ(0, packet.PayloadSize());
}

// The expected payload ends at the position, while payloadSize is the room allocated and is
// usually larger.
struct WriteCase {
    const char* name;
    std::function<void(ELDPacket&)> write;
    Bytes payload;
    int32_t payloadSize;  // capacity: exactly the last growth's need + 5
};

// Makes GoogleTest print the case name in a failure instead of the raw bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writes : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Writes, StoreBigEndianAndGrowByNeedPlusFive) {
    const WriteCase& c = GetParam();
    ELDPacket packet;
    c.write(packet);
    EXPECT_EQ(c.payload, PayloadOf(packet));
    EXPECT_EQ(c.payloadSize, packet.PayloadSize());
}

// Growth happens once the need reaches the capacity. A short needs 2 bytes and makes room for 7; a
// long after it needs 6 and fits; a second long needs 10 and makes 15. Filling exactly 7 bytes
// already grows to 12, and an empty text on an empty packet grows 0 to 5.
INSTANTIATE_TEST_SUITE_P(
    Table, Writes,
    ::testing::Values(
        WriteCase{"idOnly", [](ELDPacket& p) { p << short(65); }, {0x00, 0x41}, 7},
        WriteCase{
            "idAndLong", [](ELDPacket& p) { p << short(65) << long(1); }, {0x00, 0x41, 0x00, 0x00, 0x00, 0x01}, 7},
        WriteCase{"secondGrowth",
                  [](ELDPacket& p) { p << short(65) << long(1) << long(2); },
                  {0x00, 0x41, 0, 0, 0, 1, 0, 0, 0, 2},
                  15},
        WriteCase{"filledToCapacityGrows",
                  [](ELDPacket& p) { p << short(1) << long(2) << char(3); },
                  {0, 1, 0, 0, 0, 2, 3},
                  12},
        WriteCase{"negativeShort", [](ELDPacket& p) { p << short(-2); }, {0xFF, 0xFE}, 7},
        WriteCase{"negativeLong", [](ELDPacket& p) { p << long(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}, 9},
        WriteCase{"longByteOrder", [](ELDPacket& p) { p << long(0x12345678); }, {0x12, 0x34, 0x56, 0x78}, 9},
        WriteCase{"unsignedThroughSigned",
                  [](ELDPacket& p) { p << static_cast<short>(static_cast<unsigned short>(65534)); },
                  {0xFF, 0xFE},
                  7},
        WriteCase{"character", [](ELDPacket& p) { p << char('A'); }, {0x41}, 6},
        WriteCase{"textWithoutZeroOrLength", [](ELDPacket& p) { p << "abc"; }, {'a', 'b', 'c'}, 8},
        WriteCase{"emptyTextStillGrowsEmptyPacket", [](ELDPacket& p) { p << ""; }, {}, 5},
        WriteCase{"skippedBytesAreZero",
                  [](ELDPacket& p) {
                      // The write at position 3 needs 4 bytes, hence a capacity of 9. The three
                      // bytes jumped over must come out as zero, not as leftover memory.
                      p.Seek(3, 0);
                      p << char(9);
                  },
                  {0, 0, 0, 9},
                  9},
        WriteCase{"negativePositionWriteDropped",
                  [](ELDPacket& p) {
                      p << short(65);
                      // Moves from 2 to -2, where a long would run over the last two header bytes.
                      // Both writes below must leave the bytes and the capacity of 7 untouched.
                      p.Seek(-4, 1);
                      p << long(-1) << "xyz";
                      // The length handed out follows the position, so it is put back behind the
                      // id before the payload is compared.
                      p.Seek(2, 0);
                  },
                  {0x00, 0x41},
                  7}));

// The value is a long long so that -2 and 4294967294 can both be told apart. Width is how far the
// read must move the position.
struct ReadCase {
    const char* name;
    Bytes payload;
    std::function<long long(ELDPacket&)> read;
    long long value;
    int32_t width;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
std::function<long long(ELDPacket&)> Reader() {
    // Widening from T keeps its sign: the bytes FF FE arrive as -2 through short and as 65534
    // through unsigned short.
    return [](ELDPacket& p) {
        T value;
        p.Get(&value);
        return static_cast<long long>(value);
    };
}

// Whether plain char is signed depends on the compiler. The cast makes 0x80 come out as -128
// either way.
long long SignedCharacter(ELDPacket& p) {
    char value;
    p.Get(&value);
    return static_cast<signed char>(value);
}

class Reads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reads, AssembleMostSignificantByteFirst) {
    const ReadCase& c = GetParam();
    // Declared before the packet, so the borrowed block outlives it.
    Bytes block = Received(c.payload);
    ELDPacket packet;
    // The size passed includes the four header bytes.
    ASSERT_EQ(1, packet.SetBuffer(block.data(), static_cast<int>(block.size())));
    EXPECT_EQ(c.value, c.read(packet));
    EXPECT_EQ(c.width, packet.Position());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reads,
    ::testing::Values(ReadCase{"signedShort", {0xFF, 0xFE}, Reader<short>(), -2, 2},
                      ReadCase{"unsignedShort", {0xFF, 0xFE}, Reader<unsigned short>(), 65534, 2},
                      ReadCase{"signedLong", {0xFF, 0xFF, 0xFF, 0xFE}, Reader<long>(), -2, 4},
                      ReadCase{"unsignedLong", {0xFF, 0xFF, 0xFF, 0xFE}, Reader<unsigned long>(), 4294967294LL, 4},
                      ReadCase{"longByteOrder", {0x12, 0x34, 0x56, 0x78}, Reader<long>(), 0x12345678, 4},
                      ReadCase{"signedChar", {0x80, 0x00}, SignedCharacter, -128, 1},
                      ReadCase{"unsignedChar", {0x80, 0x00}, Reader<unsigned char>(), 128, 1}));

// A read that must fail: the code thrown (-1 for none) and what the destination holds after.
struct Failure {
    int code;
    long long destination;
};

// Start is the position set before the read, counted from the payload, and may lie outside it on
// either side.
struct PastEndCase {
    const char* name;
    int32_t start;
    std::function<Failure(ELDPacket&)> read;
};

void PrintTo(const PastEndCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
std::function<Failure(ELDPacket&)> FailingRead() {
    return [](ELDPacket& p) {
        // A non-zero start value, so a 0 afterwards proves that the failing read stored it.
        T value = 7;
        int code = ThrownCode([&] { p.Get(&value); });
        return Failure{code, static_cast<long long>(value)};
    };
}

class PastEnd : public ::testing::TestWithParam<PastEndCase> {};

// Payload 00 41 00 00 00: every read that would pass its end throws code 1, zeroes the destination
// and leaves position where it was; the packet stays usable.
TEST_P(PastEnd, ThrowsCodeOneAndKeepsPosition) {
    const PastEndCase& c = GetParam();
    Bytes block = Received({0x00, 0x41, 0x00, 0x00, 0x00});
    ELDPacket packet;
    ASSERT_EQ(1, packet.SetBuffer(block.data(), static_cast<int>(block.size())));
    packet.Seek(c.start, 0);
    Failure failure = c.read(packet);
    EXPECT_EQ(1, failure.code);
    EXPECT_EQ(0, failure.destination);
    EXPECT_EQ(c.start, packet.Position());
    EXPECT_EQ(65, packet.GetPacketID());
}

// The payload has 5 bytes: a long at 2 and a short at 4 would both end at 6. Near INT_MAX, adding
// the width would overflow a 32-bit int, so the bounds check must not rely on a wrapped sum.
INSTANTIATE_TEST_SUITE_P(Table, PastEnd,
                         ::testing::Values(PastEndCase{"long", 2, FailingRead<long>()},
                                           PastEndCase{"unsignedLong", 2, FailingRead<unsigned long>()},
                                           PastEndCase{"short", 4, FailingRead<short>()},
                                           PastEndCase{"unsignedShort", 4, FailingRead<unsigned short>()},
                                           PastEndCase{"char", 5, FailingRead<char>()},
                                           PastEndCase{"unsignedChar", 5, FailingRead<unsigned char>()},
                                           PastEndCase{"beforeThePayload", -1, FailingRead<char>()},
                                           PastEndCase{"farNegative", INT_MIN, FailingRead<long>()},
                                           PastEndCase{"farPositive", INT_MAX - 1, FailingRead<long>()}));

// Four header bytes and a two-byte id make the smallest block SetBuffer takes; one byte less is
// refused in the next test.
TEST(ELDPacket, SixByteBlockIsAcceptedAndHoldsOnlyTheId) {
    Bytes block = Received({0x00, 0x41});
    ELDPacket packet;
    ASSERT_EQ(1, packet.SetBuffer(block.data(), 6));
    EXPECT_EQ(65, packet.GetPacketID());
    EXPECT_EQ(0, packet.Position());
    short id = 0;
    packet.Get(&id);
    long value = 5;
    // The position is 2 after the id, and a long would need payload up to 6, so the read fails and
    // stays at 2.
    EXPECT_EQ(1, ThrownCode([&] { packet.Get(&value); }));
    EXPECT_EQ(0, value);
    EXPECT_EQ(2, packet.Position());
}

// A refused SetBuffer must change nothing: the packet keeps its own block and the id written
// earlier.
TEST(ELDPacket, FiveByteBlockIsRefusedAndOldContentsKept) {
    ELDPacket packet;
    packet << short(65);
    Bytes shortBlock = Received({0x00});
    EXPECT_EQ(0, packet.SetBuffer(shortBlock.data(), 5));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0x00, 0x41}), BufferOf(packet));
    EXPECT_EQ(65, packet.GetPacketID());
}

// SetBuffer only borrows the caller's memory. The inner scopes end the packet's life before the
// block is compared with its copy.
TEST(ELDPacket, LentBlockIsNeverReleasedAndOutgrowingItMovesTheContents) {
    Bytes block = Received({0x00, 0x41, 0x00, 0x07});
    const Bytes original = block;
    {
        ELDPacket packet;
        ASSERT_EQ(1, packet.SetBuffer(block.data(), static_cast<int>(block.size())));
        packet.Seek(4, 0);
        packet << long(9);  // need 8 > 4: a new owned block with the old contents
        EXPECT_EQ((Bytes{0x00, 0x41, 0x00, 0x07, 0, 0, 0, 9}), PayloadOf(packet));
        // The move follows the usual growth rule: a need of 8 plus 5 gives 13.
        EXPECT_EQ(13, packet.PayloadSize());
    }
    // The long went into the new block, so the caller's bytes are as they were.
    EXPECT_EQ(original, block);
    {
        ELDPacket packet;
        ASSERT_EQ(1, packet.SetBuffer(block.data(), static_cast<int>(block.size())));
        // Destroy drops the borrowed block without touching it and leaves the packet as empty as a
        // new one.
        packet.Destroy();
        EXPECT_EQ(4u, BufferOf(packet).size());
        EXPECT_EQ(0, packet.GetPacketID());
    }
    EXPECT_EQ(original, block);
}

TEST(ELDPacket, SeekRewindsToReadBackInWrittenOrder) {
    ELDPacket packet;
    packet << short(65) << char('x') << long(-70000) << "ok";
    // Nine bytes are written (2 + 1 + 4 + 2), and a relative step of 4 gives 13. That is past the
    // capacity of 12, and Seek does not limit it.
    packet.Seek(4, 1);
    packet.Seek(0, 2);  // any other mode changes nothing
    EXPECT_EQ(13, packet.Position());
    packet.Seek(0, 0);
    short id;
    char c;
    long l;
    unsigned char o, k;
    packet.Get(&id);
    packet.Get(&c);
    packet.Get(&l);
    // Text is stored without length or closing zero, so the reader must know its size and fetch it
    // one character at a time.
    packet.Get(&o);
    packet.Get(&k);
    EXPECT_EQ(65, id);
    EXPECT_EQ('x', c);
    EXPECT_EQ(-70000, l);
    EXPECT_EQ('o', o);
    EXPECT_EQ('k', k);
}

TEST(ELDPacket, PacketIdLeavesPositionAlone) {
    ELDPacket packet;
    packet << short(-300) << char(1);
    EXPECT_EQ(-300, packet.GetPacketID());
    EXPECT_EQ(3, packet.Position());
    // Lands directly behind the first character, which shows that reading the id did not move the
    // write position. The id -300 is stored as FE D4.
    packet << char(2);
    EXPECT_EQ((Bytes{0xFE, 0xD4, 1, 2}), PayloadOf(packet));
}

// After a Seek past the written bytes without a write, the length handed out stops at the block.
TEST(ELDPacket, BufferLengthNeverPassesTheBlock) {
    ELDPacket packet;
    packet << short(65);
    packet.Seek(1000, 0);
    // The position is 1000, but the block holds only 7 payload bytes, so 11 bytes are handed out.
    EXPECT_EQ(4u + 7u, BufferOf(packet).size());
    // A negative position counts as no payload, leaving just the header.
    packet.Seek(-1000, 0);
    EXPECT_EQ(4u, BufferOf(packet).size());
}

}  // namespace
