#include "download/ReplyCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace download;

namespace {

std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
    std::vector<unsigned char> out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

Reply Decode(const std::vector<unsigned char>& bytes) { return DecodeReply(bytes.data(), bytes.size()); }

}  // namespace

TEST(ReplyCodec, ReadsAFileHeaderLaidOutBigEndian) {
    Reply reply = Decode(Bytes({0, 0, 1, 2, 0, 0, 0x0B, 0xB8, 0, 5, 'a', '.', 'r', 't', 'p'}));
    ASSERT_EQ(reply.kind, ReplyKind::FileHeader);
    EXPECT_EQ(reply.header.version, 258u);
    EXPECT_EQ(reply.header.size, 3000u);
    EXPECT_EQ(reply.header.name, "a.rtp");
    EXPECT_EQ(reply.length, 15u);
}

TEST(ReplyCodec, ReadsARefusalWithItsServersInOrder) {
    Reply reply = Decode(Bytes({0,    0,    0, 0, 3,   0,   2,  //
                                0x2D, 0x9F, 0, 1, 'a',          // 11679 "a"
                                0,    80,   0, 9, '1', '2', '7', '.', '0', '.', '0', '.', '1'}));
    ASSERT_EQ(reply.kind, ReplyKind::Refusal);
    EXPECT_EQ(reply.refusal.reason, 3);
    ASSERT_EQ(reply.refusal.servers.size(), 2u);
    EXPECT_EQ(reply.refusal.servers[0].port, 11679);
    EXPECT_EQ(reply.refusal.servers[0].host, "a");
    EXPECT_EQ(reply.refusal.servers[1].port, 80);
    EXPECT_EQ(reply.refusal.servers[1].host, "127.0.0.1");
}

// Every reply that can arrive in pieces: each true prefix waits for more, the whole decodes, and
// what follows it is not taken as part of it.
TEST(ReplyCodec, PrefixesWaitAndTrailingBytesAreNotPartOfTheReply) {
    Refusal twoServers{kNotUpToDate, {{1, "one.example"}, {2, std::string(300, 'h')}}};
    Refusal bare{kServerFull, {}};
    const std::vector<std::vector<unsigned char>> replies = {
        EncodeFileHeader({7, 3000, "patch.rtp"}),
        EncodeFileHeader({1, 0, ""}),
        EncodeFileHeader({9, 1, std::string(2490, 'n')}),  // exactly one receive buffer
        EncodeRefusal(twoServers),
        EncodeRefusal(bare),
    };
    for (const auto& whole : replies) {
        for (std::size_t n = 0; n < whole.size(); ++n)
            ASSERT_EQ(DecodeReply(whole.data(), n).kind, ReplyKind::NeedMore) << n << " of " << whole.size();
        std::vector<unsigned char> longer = whole;
        longer.insert(longer.end(), {0xEE, 0xEE, 0xEE});
        Reply reply = Decode(longer);
        ASSERT_NE(reply.kind, ReplyKind::NeedMore);
        ASSERT_NE(reply.kind, ReplyKind::Malformed);
        EXPECT_EQ(reply.length, whole.size());
    }
    Reply refusal = Decode(EncodeRefusal(twoServers));
    ASSERT_EQ(refusal.refusal.servers.size(), 2u);
    EXPECT_EQ(refusal.refusal.servers[1].host, std::string(300, 'h'));
}

// Lengths that no receive buffer can hold are told at once, from the length fields alone.
TEST(ReplyCodec, LengthsPastOneReceiveBufferAreMalformed) {
    std::vector<unsigned char> longName = Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0x09, 0xBB});  // 10 + 2491
    EXPECT_EQ(Decode(longName).kind, ReplyKind::Malformed);

    std::vector<unsigned char> longHost = Bytes({0, 0, 0, 0, 1, 0, 1, 0, 80, 0x09, 0xBE});  // 11 + 2494
    EXPECT_EQ(Decode(longHost).kind, ReplyKind::Malformed);

    // 623 empty entries fit (7 + 4 * 623 = 2499); the 624th would end past the buffer.
    std::vector<unsigned char> fits = Bytes({0, 0, 0, 0, 1, 0x02, 0x6F});
    fits.resize(7 + 4 * 623, 0);
    EXPECT_EQ(Decode(fits).kind, ReplyKind::Refusal);
    std::vector<unsigned char> tooMany = Bytes({0, 0, 0, 0, 1, 0x02, 0x70});
    tooMany.resize(kReplyCapacity, 0);
    EXPECT_EQ(Decode(tooMany).kind, ReplyKind::Malformed);
}

TEST(ReplyCodec, ZeroVersionMakesARefusalWhateverFollows) {
    Reply reply = Decode(Bytes({0, 0, 0, 0, 77, 0, 0}));
    ASSERT_EQ(reply.kind, ReplyKind::Refusal);
    EXPECT_EQ(reply.refusal.reason, 77);
    EXPECT_TRUE(reply.refusal.servers.empty());
}

TEST(ReplyCodec, StreamNumbersAreBigEndian) {
    unsigned char bytes[4];
    PutUint32(bytes, 0x01020304);
    EXPECT_EQ(Bytes({1, 2, 3, 4}), std::vector<unsigned char>(bytes, bytes + 4));
    EXPECT_EQ(GetUint32(Bytes({0xFF, 0, 0, 0x10}).data()), 0xFF000010u);
}

TEST(ReplyCodec, BareFileNames) {
    struct Case {
        std::string name;
        bool bare;
    };
    const Case cases[] = {
        {"100to101.rtp", true},
        {"Release.Txt", true},
        {"..x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"sub/a.rtp", false},
        {"sub\\a.rtp", false},
        {"C:a.rtp", false},
        {"a.rtp:stream", false},
        {std::string("a.txt\0/x", 8), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
}

TEST(ReplyCodec, NamesEndingInTOrXAreFetchedWhole) {
    EXPECT_TRUE(IsFetchedWhole("Version.Txt"));
    EXPECT_TRUE(IsFetchedWhole("a.T"));
    EXPECT_TRUE(IsFetchedWhole("b.x"));
    EXPECT_FALSE(IsFetchedWhole("100to101.rtp"));
    EXPECT_FALSE(IsFetchedWhole("setup.exe"));
    EXPECT_FALSE(IsFetchedWhole(""));
}

TEST(ReplyCodec, RequiredFreeSpaceIsOneAndAHalfTimesRoundedDownWithoutOverflow) {
    EXPECT_EQ(RequiredFreeBytes(3000), 4500u);
    EXPECT_EQ(RequiredFreeBytes(3), 4u);
    EXPECT_EQ(RequiredFreeBytes(0xFFFFFFFFu), 6442450942u);
}
