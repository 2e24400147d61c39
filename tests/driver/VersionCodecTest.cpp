/*
 * Checks the byte layout of version requests, replies and signed trailers in both directions.
 * Writers fill an ELDPacket whose payload is compared with bytes spelled out by hand; readers get
 * such bytes back through Received, as if they had come from the network. Replies that cannot be
 * written must leave the packet empty, and answers that cannot be read must leave the caller's
 * reply untouched.
 */
#include "driver/VersionCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet/ELDPacket.h"

// Found by the comparisons of std::vector, which look beside the type.
bool operator==(const VersionReply::Server& a, const VersionReply::Server& b) {
    return a.port == b.port && a.host == b.host;
}

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Written(ELDPacket& packet) {
    unsigned char* block = nullptr;
    int length = 0;
    packet.GetBuffer(block, length);
    // The buffer starts with the 4 header bytes, which are left out, so a packet with nothing
    // written gives an empty result.
    return Bytes(block + 4, block + length);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A payload as it arrives: behind the 4 header bytes, in a block the packet only borrows.
class Received {
public:
    // The block is filled completely before the packet gets its address, since growing the vector
    // later could move the bytes away from under the packet.
    explicit Received(const Bytes& payload) : block_(4, 0) {
        block_.insert(block_.end(), payload.begin(), payload.end());
        EXPECT_EQ(packet.SetBuffer(block_.data(), static_cast<int>(block_.size())), 1);
    }
    ELDPacket packet;

private:
    Bytes block_;
};

// Sixteen different values, so a nonce read from the wrong offset or in the wrong order does not
// compare equal.
const AnswerNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Bytes kNonceBytes(kNonce.begin(), kNonce.end());

TEST(VersionCodec, RequestsAreWrittenAsLaidOutAndReadBack) {
    struct Case {
        const char* title;
        VersionRequest request;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {"described", {}, {0, 65}},
        {"with a nonce", {kNonce}, Join({{0, 65}, kNonceBytes})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ELDPacket packet;
        WriteVersionRequest(packet, c.request);
        EXPECT_EQ(Written(packet), c.payload);

        Received received(c.payload);
        // Starts with a nonce already set: reading a request without one has to clear it, not just
        // leave the field alone.
        VersionRequest read{AnswerNonce{9}};
        ASSERT_TRUE(ReadVersionRequest(received.packet, read));
        EXPECT_EQ(read.nonce, c.request.nonce);
    }
}

TEST(VersionCodec, RequestsAsTheyMayArrive) {
    struct Case {
        const char* title;
        Bytes payload;
        bool request;
        std::optional<AnswerNonce> nonce;
    };
    // A nonce that is cut short does not spoil the request; it reads as one without a nonce. Bytes
    // behind a full nonce are ignored, while a different or byte-swapped id is no request at all.
    const std::vector<Case> cases = {
        {"nonce one byte short", Join({{0, 65}, Bytes(kNonceBytes.begin(), kNonceBytes.end() - 1)}), true, {}},
        {"later fields after the nonce", Join({{0, 65}, kNonceBytes, {0xEE}}), true, kNonce},
        {"another packet", Join({{0, 66}, kNonceBytes}), false, {}},
        {"the id little-endian", {65, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Received received(c.payload);
        VersionRequest read;
        EXPECT_EQ(ReadVersionRequest(received.packet, read), c.request);
        EXPECT_EQ(read.nonce, c.nonce);
    }
}

TEST(VersionCodec, AnswersRoundTrip) {
    struct Case {
        const char* title;
        VersionReply reply;
    };
    // The widest numbers would turn negative in signed fields. The host with a zero inside is
    // built with an explicit length, because the literal alone would end at the zero; the codec
    // has to go by the length field in the same way.
    const std::vector<Case> cases = {
        {"no patch server", {13, {}}},
        {"servers in answer order", {12, {{5000, "patch1.example"}, {5001, "10.0.0.2"}, {5002, ""}}}},
        {"widest numbers", {0xFFFFFFFFu, {{65535, "h"}}}},
        {"zero inside a host", {7, {{80, std::string("a\0b", 3)}, {81, "c"}}}},
        {"longest host", {7, {{80, std::string(kLongestHost, 'h')}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ELDPacket packet;
        ASSERT_TRUE(WriteVersionReply(packet, c.reply));
        const Bytes payload = Written(packet);

        Received received(payload);
        VersionReply read;
        ASSERT_EQ(ReadVersionReply(received.packet, read), ReplyRead::Answer);
        EXPECT_EQ(read.version, c.reply.version);
        EXPECT_EQ(read.servers, c.reply.servers);
        // With nothing behind the last server, the fields make up the whole payload.
        EXPECT_EQ(read.fieldsSize, payload.size());
    }
}

TEST(VersionCodec, AnswerFieldsAreBigEndianInOrder) {
    ELDPacket packet;
    // Port 5000 is 0x1388 and so appears as 0x13, 0x88. The empty host of the second server still
    // has its length field of two zero bytes.
    ASSERT_TRUE(WriteVersionReply(packet, {0x01020304, {{5000, "ab"}, {0x2D9F, ""}}}));
    EXPECT_EQ(Written(packet), (Bytes{0, 65, 1, 2, 3, 4, 0, 2, 0x13, 0x88, 0, 2, 'a', 'b', 0x2D, 0x9F, 0, 0}));
}

// Written by hand: the packet grows a few bytes at a time, too slowly for this many entries.
TEST(VersionCodec, CountIsUnsigned) {
    // The count field is 0xFFFF, that is 65535; read as a signed number it would be -1. Each entry
    // takes four bytes: port 1 and a host length of zero.
    Bytes payload = {0, 65, 0, 0, 0, 7, 0xFF, 0xFF};
    for (size_t i = 0; i < kMostServers; ++i) payload.insert(payload.end(), {0, 1, 0, 0});
    Received received(payload);
    VersionReply read;
    ASSERT_EQ(ReadVersionReply(received.packet, read), ReplyRead::Answer);
    EXPECT_EQ(read.servers.size(), kMostServers);
    EXPECT_EQ(read.servers.back(), (VersionReply::Server{1, ""}));
}

TEST(VersionCodec, WriterRefusesWhatTheFieldsCannotState) {
    // One server too many, and one host a byte too long behind a good server. The packet must stay
    // empty in both cases, so the limits have to be checked before the first field is written.
    const std::vector<VersionReply> replies = {
        {7, std::vector<VersionReply::Server>(kMostServers + 1, {1, ""})},
        {7, {{80, "fine"}, {81, std::string(kLongestHost + 1, 'h')}}},
    };
    for (const VersionReply& reply : replies) {
        ELDPacket packet;
        EXPECT_FALSE(WriteVersionReply(packet, reply));
        EXPECT_TRUE(Written(packet).empty());
    }
}

// Every cut of a written answer after its id is a damaged answer, never a shorter good one, and
// leaves the reply as it was.
TEST(VersionCodec, DamagedAnswersAreMalformedAndLeaveTheReplyAlone) {
    ELDPacket packet;
    ASSERT_TRUE(WriteVersionReply(packet, {12, {{5000, "first.example"}, {5001, "x"}}}));
    const Bytes whole = Written(packet);
    std::vector<Bytes> damaged;
    // The whole answer has 30 bytes: 8 up to the count, then 17 and 5 for the two servers. The
    // cuts keep 2 to 29 of them; a shorter one would lose part of the id and no longer be
    // recognisable as an answer.
    for (size_t n = 2; n < whole.size(); ++n) damaged.emplace_back(whole.begin(), whole.begin() + n);
    damaged.push_back({0, 65, 0, 0, 0, 20, 0, 1, 0x1B, 0x58, 0xFF, 0xFF, 'a'});  // negative host length

    for (const Bytes& payload : damaged) {
        SCOPED_TRACE(payload.size());
        Received received(payload);
        // Filled with values that none of the damaged payloads contain, so even a partly stored
        // version or server list would show.
        VersionReply read{99, {{1, "kept"}}, 3};
        EXPECT_EQ(ReadVersionReply(received.packet, read), ReplyRead::Malformed);
        EXPECT_EQ(read.version, 99u);
        EXPECT_EQ(read.servers, (std::vector<VersionReply::Server>{{1, "kept"}}));
        EXPECT_EQ(read.fieldsSize, 3u);
    }
    // The fields are whole, but the id decides first: this is a different packet, not a malformed
    // answer.
    Received other(Join({{0, 66}, Bytes(whole.begin() + 2, whole.end())}));
    VersionReply read;
    EXPECT_EQ(ReadVersionReply(other.packet, read), ReplyRead::OtherPacket);
}

TEST(VersionCodec, SignedAnswersCarryTheirTrailerLast) {
    patchlib::Signature signature;
    for (size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<uint8_t>(0x80 + i);
    const Bytes laterFields = {0xEE, 0xEE, 0xEE};
    struct Case {
        const char* title;
        Bytes between;  // what a later master may put between the fields and the trailer
    };
    const std::vector<Case> cases = {{"right after the fields", {}}, {"after later fields", laterFields}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ELDPacket packet;
        ASSERT_TRUE(WriteVersionReply(packet, {12, {{5000, "patch.example"}}}));
        // Measured before anything else is appended, as the end of the fields can no longer be
        // told from the packet's size afterwards.
        const size_t fieldsSize = Written(packet).size();
        for (unsigned char byte : c.between) packet << static_cast<char>(byte);
        WriteAnswerTrailer(packet, {kNonce, signature});
        const Bytes payload = Written(packet);
        ASSERT_EQ(payload.size(), fieldsSize + c.between.size() + kAnswerTrailerSize);
        // Within the trailer the nonce comes first and the signature fills the rest up to the end.
        EXPECT_EQ(Bytes(payload.end() - kAnswerTrailerSize, payload.end() - kAnswerSignatureSize), kNonceBytes);

        Received received(payload);
        VersionReply read;
        ASSERT_EQ(ReadVersionReply(received.packet, read), ReplyRead::Answer);
        EXPECT_EQ(read.fieldsSize, fieldsSize);
        AnswerTrailer trailer{};
        ASSERT_TRUE(ReadAnswerTrailer(payload.data(), payload.size(), read.fieldsSize, trailer));
        EXPECT_EQ(trailer.nonce, kNonce);
        EXPECT_EQ(trailer.signature, signature);

        // One byte short of a trailer after the fields, or fields said to run past the payload.
        EXPECT_FALSE(ReadAnswerTrailer(payload.data(), payload.size() - c.between.size() - 1, fieldsSize, trailer));
        // The fields end one byte past the payload here; an unchecked unsigned subtraction would
        // wrap to a huge remainder and seem to leave room enough.
        EXPECT_FALSE(ReadAnswerTrailer(payload.data(), payload.size(), payload.size() + 1, trailer));
    }
}

}  // namespace
