// The reference patch server against a plain loopback client: every answer the patcher can meet.
#include "PatchServerProcess.h"

#include "download/ReplyCodec.h"
#include "patchserver/PatchIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace download;

namespace {

// The 3000 bytes set the sizes and offsets used below; the pattern makes data sent from a wrong
// offset differ from what is expected.
const std::vector<unsigned char> kPatch = PatternBytes(3000, 1);

class PatchServerTest : public ::testing::Test {
protected:
    // Has to stay declared before folder, whose initializer writes the index and the file into it.
    testsupport::TempFolder patches{"patchserver"};
    std::string folder =
        MakePatchFolder(patches, "# installed file target\n100 100to101.rtp 101\r\n", {{"100to101.rtp", kPatch}});

    // Puts the folder option in front of the test's own options, so each test names just what
    // differs from a plain server.
    std::vector<std::string> Serving(std::vector<std::string> options) {
        options.insert(options.begin(), {"--folder", folder});
        return options;
    }
};

// Walks through one whole transfer: go-ahead, version 100, header, resume offset, data. From
// offset 1000 the last 2000 of the 3000 bytes must come, and ReceiveAll then needs the server to
// close, or it would wait for its time-out.
TEST_F(PatchServerTest, ServesTheRestOfTheFileFromTheResumeOffset) {
    PatchServerProcess server(Serving({}));
    ASSERT_NE(server.Port(), 0);
    TestClient client(server.Port());
    ASSERT_EQ(client.Receive(1).size(), 1u);  // the go-ahead
    ASSERT_TRUE(client.SendUint32(100));
    Reply reply = ReadReply(client);
    ASSERT_EQ(reply.kind, ReplyKind::FileHeader);
    EXPECT_EQ(reply.header.version, 101u);
    EXPECT_EQ(reply.header.size, 3000u);
    EXPECT_EQ(reply.header.name, "100to101.rtp");
    ASSERT_TRUE(client.SendUint32(1000));
    EXPECT_EQ(client.ReceiveAll(), std::vector<unsigned char>(kPatch.begin() + 1000, kPatch.end()));
}

TEST_F(PatchServerTest, RefusesWithTheReasonOfItsStateAndNamesItsAlternatives) {
    struct Case {
        std::vector<std::string> options;
        uint32_t version;
        uint8_t reason;
    };
    // Version 99 has no line in the index, so it finds no patch; version 100 has one, so there the
    // refusal comes from the option alone.
    const Case cases[] = {
        {{}, 99, kNoValidPatch},
        {{"--out-of-date"}, 100, kNotUpToDate},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--alternative", "first.example:1", "--alternative", "127.0.0.1:11680"});
        // Each case starts a server of its own, because the state under test is set by its command
        // line.
        PatchServerProcess server(Serving(options));
        TestClient client(server.Port());
        ASSERT_EQ(client.Receive(1).size(), 1u);
        ASSERT_TRUE(client.SendUint32(c.version));
        Reply reply = ReadReply(client);
        ASSERT_EQ(reply.kind, ReplyKind::Refusal);
        EXPECT_EQ(reply.refusal.reason, c.reason);
        ASSERT_EQ(reply.refusal.servers.size(), 2u);
        EXPECT_EQ(reply.refusal.servers[0].host, "first.example");
        EXPECT_EQ(reply.refusal.servers[0].port, 1);
        EXPECT_EQ(reply.refusal.servers[1].host, "127.0.0.1");
        EXPECT_EQ(reply.refusal.servers[1].port, 11680);
        EXPECT_TRUE(client.ReceiveAll().empty());
    }
}

// With its one slot taken, the next connection gets "server full" in place of the go-ahead.
TEST_F(PatchServerTest, RefusesAConnectionBeyondItsMaximumBeforeTheGoAhead) {
    PatchServerProcess server(Serving({"--max-connections", "1", "--alternative", "other:2"}));
    TestClient first(server.Port());
    // Waiting for the go-ahead proves that the first client holds the slot before the second one
    // connects; without it the two could be served in either order.
    ASSERT_EQ(first.Receive(1).size(), 1u);
    TestClient second(server.Port());
    Reply reply = ReadReply(second);
    ASSERT_EQ(reply.kind, ReplyKind::Refusal);
    EXPECT_EQ(reply.refusal.reason, kServerFull);
    ASSERT_EQ(reply.refusal.servers.size(), 1u);
    EXPECT_EQ(reply.refusal.servers[0].host, "other");
}

// The client sends no version here, so the refusal has to come unasked, as the server's first
// bytes.
TEST_F(PatchServerTest, CanRefuseInsteadOfTheGoAhead) {
    PatchServerProcess server(Serving({"--refuse-before-go-ahead", "2"}));
    TestClient client(server.Port());
    Reply reply = ReadReply(client);
    ASSERT_EQ(reply.kind, ReplyKind::Refusal);
    EXPECT_EQ(reply.refusal.reason, kServerFull);
}

TEST_F(PatchServerTest, CanCloseInTheMiddleOfTheFile) {
    // 700 is no multiple of 64: ten chunks make 640 bytes and an eleventh would reach 704, so the
    // stop falls inside a chunk.
    PatchServerProcess server(Serving({"--close-after", "700", "--chunk", "64"}));
    TestClient client(server.Port());
    ASSERT_EQ(client.Receive(1).size(), 1u);
    ASSERT_TRUE(client.SendUint32(100));
    ASSERT_EQ(ReadReply(client).kind, ReplyKind::FileHeader);
    ASSERT_TRUE(client.SendUint32(0));
    EXPECT_EQ(client.ReceiveAll(), std::vector<unsigned char>(kPatch.begin(), kPatch.begin() + 700));
}

TEST_F(PatchServerTest, AnOffsetPastTheEndGetsNoData) {
    PatchServerProcess server(Serving({}));
    TestClient client(server.Port());
    ASSERT_EQ(client.Receive(1).size(), 1u);
    ASSERT_TRUE(client.SendUint32(100));
    ASSERT_EQ(ReadReply(client).kind, ReplyKind::FileHeader);
    // One more than the size of 3000. The header has already been sent by then, so the server can
    // answer a bad offset only by closing without data.
    ASSERT_TRUE(client.SendUint32(3001));
    EXPECT_TRUE(client.ReceiveAll().empty());
}

TEST_F(PatchServerTest, SilentServerNeverAnswers) {
    PatchServerProcess server(Serving({"--silent"}));
    TestClient client(server.Port());
    // Needed for the next check to mean something: AnythingWithin also gives false for a client
    // that never connected.
    ASSERT_TRUE(client.Connected());
    EXPECT_FALSE(client.AnythingWithin(500));
}

TEST_F(PatchServerTest, ServesSeveralConnectionsAtOnce) {
    PatchServerProcess server(Serving({"--max-connections", "4", "--chunk", "100"}));
    // Sized before the threads start, so each thread writes to its own element and needs no lock;
    // the elements are read only after the joins.
    std::vector<std::vector<unsigned char>> received(4);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TestClient>(server.Port()));
        ASSERT_EQ(clients.back()->Receive(1).size(), 1u);  // all four hold a slot at once
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            TestClient& client = *clients[i];
            client.SendUint32(100);
            // Leaves received[i] empty, which the comparison with kPatch after the joins reports
            // as a failure of that client.
            if (ReadReply(client).kind != ReplyKind::FileHeader) return;
            client.SendUint32(0);
            received[i] = client.ReceiveAll();
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(received[i], kPatch) << i;
}

TEST(PatchIndex, ReadsLinesAndRejectsWhatCannotBeServed) {
    PatchIndex index;
    std::string error;
    // One text covers a comment, an empty line and both line endings; a carriage return left in
    // place would spoil the target version 101.
    ASSERT_TRUE(index.Parse("# comment\n\n100 a.rtp 101\r\n101 b.exe 102\n", error)) << error;
    ASSERT_NE(index.Find(101), nullptr);
    EXPECT_EQ(index.Find(101)->fileName, "b.exe");
    EXPECT_EQ(index.Find(101)->targetVersion, 102u);
    // 102 appears only as a target, and Find looks up installed versions.
    EXPECT_EQ(index.Find(102), nullptr);

    // In order: no target, target zero, a folder in the file name, a version that is no number, a
    // fourth field, version 100 listed twice, and 4294967296, which is one more than 32 bits can
    // hold.
    for (const char* bad : {"100 a.rtp", "100 a.rtp 0", "100 sub/a.rtp 101", "x a.rtp 101", "1 a 2 extra",
                            "100 a 101\n100 b 102", "4294967296 a 1"}) {
        EXPECT_FALSE(index.Parse(bad, error)) << bad;
        EXPECT_NE(error.find("line"), std::string::npos);
    }
}

}  // namespace
