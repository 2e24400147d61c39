/*
 * Tests masterLink, the process-wide object that sends the version request to the master server
 * and queues the replies for polling. The server is played by an endpoint of this process, by a
 * bare socket or, when ELK_MASTER_PATH is defined, by a separate server process. Replies reach the
 * link through JudgedByClient, which also counts them in inbox 10. Tests wait on that inbox before
 * they poll, so an empty poll means the reply was ignored and not merely late. Because the link is
 * shared, the fixture stops it and drains its queue before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>

#include "LoopbackTools.h"
#include "support/TempFolder.h"
#include "support/TraceCapture.h"
#include "packet/ELDPacket.h"
#include "platform/Network.h"
#include "platform/Trace.h"
#include "transport/MasterLink.h"
#ifdef ELK_MASTER_PATH
#include "MasterServerProcess.h"
#include "driver/AnswerTrust.h"
#include "patchlib/host/OpenSslCrypto.h"
#endif

namespace {

// The client's callback as the driver gives it, followed by a count of every message it judged:
// once the count moves, the message has been kept or ignored for good.
void JudgedByClient(sockaddr_in source, const unsigned char* payload, int32_t length) {
    // Has to run before the Add: in the other order a test could wake on the count and poll before
    // the packet was queued.
    OnMasterDatagram(source, payload, length);
    InboxOf<10>().Add(source, payload, length);
}

struct VersionReplyRead {
    short id = 0;
    long version = 0;
    std::vector<std::pair<unsigned short, std::string>> servers;
};

// Reads the reply field by field: id, version, server count, then port, name length and characters
// for each server. Bytes after the last server are not looked at, which is why a signed answer
// reads the same as a plain one.
VersionReplyRead ReadReply(ELDPacket& packet) {
    VersionReplyRead reply;
    try {
        // Starts from the front, whatever was read from the packet before.
        packet.Seek(0, 0);
        packet.Get(&reply.id);
        packet.Get(&reply.version);
        unsigned short count = 0;
        packet.Get(&count);
        for (unsigned short i = 0; i < count; ++i) {
            unsigned short port = 0;
            short length = 0;
            packet.Get(&port);
            packet.Get(&length);
            std::string host;
            // A zero or negative length gives an empty host.
            for (short c = 0; c < length; ++c) {
                char character = 0;
                packet.Get(&character);
                host += character;
            }
            reply.servers.emplace_back(port, host);
        }
    } catch (ELDPacketException* error) {
        // A short reply fails the test, but what was read so far is still returned. The exception
        // is thrown as a pointer, so the handler has to delete it.
        ADD_FAILURE() << "reply too short";
        delete error;
    }
    return reply;
}

// What the driver sends: a packet holding only the id 65.
void SendVersionRequest() {
    ELDPacket request;
    // The cast picks the two-byte form; a plain 65 would be written as an int.
    request << static_cast<short>(65);
    masterLink.SendPacket(&request);
}

// A master server played by an endpoint of this process: it sends whatever the test says.
class FakeMaster {
public:
    // Set in the body because started is declared before endpoint, so an initializer would use the
    // endpoint before it is constructed. A constructor cannot use ASSERT, so the tests check the
    // flag themselves.
    FakeMaster() { started = endpoint.Start(DeliverTo<11>, 0, "127.0.0.1"); }

    void SendReply(const sockaddr_in& to, long version) {
        ELDPacket reply;
        reply << static_cast<short>(65) << version << static_cast<short>(0);
        // Has to come before GetBuffer, so that the bytes sent are the scrambled ones the client
        // expects.
        reply.EncryptPacket();
        unsigned char* bytes;
        int count;
        reply.GetBuffer(bytes, count);
        endpoint.SendTo(to, bytes, count, 1000, 5);
    }

    uint16_t Port() const { return ntohs(endpoint.LocalAddress().sin_port); }

    bool started;

private:
    DatagramEndpoint endpoint;
};

class MasterLinkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, platform::NetStartup());
        InboxOf<10>().Clear();
        // Stopped before draining, so that no reply can be queued behind the drain.
        masterLink.Stop();
        DropQueued();
    }

    void TearDown() override {
        masterLink.Stop();
        DropQueued();
        // Comes last: the link is already stopped, and the endpoints local to a test body are gone
        // before TearDown runs.
        platform::NetCleanup();
    }

    void StartFor(const char* host, uint16_t port) {
        masterLink.SetServerHost(host);
        masterLink.SetServerPort(port);
        ASSERT_TRUE(masterLink.Start(JudgedByClient));
    }

    // Where a fake master sends its replies; valid only after StartFor, since the port is 0 while
    // the link is stopped.
    sockaddr_in Client() { return Loopback(masterLink.LocalPort()); }

    // A polled packet belongs to the caller, so each one is deleted here.
    static void DropQueued() {
        ELDPacket* packet;
        while (masterLink.PollPacket(packet)) delete packet;
    }
};

TEST_F(MasterLinkTest, PollBeforeAnyReplyLeavesItsOutValueAlone) {
    StartFor("127.0.0.1", 9);
    ELDPacket sentinel;
    // A real address rather than null, so that a poll which cleared the pointer would be noticed.
    ELDPacket* packet = &sentinel;
    EXPECT_FALSE(masterLink.PollPacket(packet));
    EXPECT_EQ(&sentinel, packet);
}

TEST_F(MasterLinkTest, StopWithoutStartLeavesTheNetworkToItsOtherUsers) {
    masterLink.Stop();
    masterLink.Stop();
    EXPECT_EQ(0, masterLink.LocalPort());
    // This test's own network start still holds: a clean-up without a start of its own would
    // have ended it (on Win32 the socket could then not be made).
    DatagramEndpoint endpoint;
    EXPECT_TRUE(endpoint.Start(DeliverTo<0>, 0, "127.0.0.1"));
}

TEST_F(MasterLinkTest, RepliesArePolledInArrivalOrder) {
    FakeMaster master;
    ASSERT_TRUE(master.started);
    StartFor("127.0.0.1", master.Port());
    master.SendReply(Client(), 1);
    master.SendReply(Client(), 2);
    // Waits for both before polling, so that the second poll cannot run ahead of the second reply.
    ASSERT_TRUE(InboxOf<10>().WaitFor(2));
    for (long version : {1, 2}) {
        ELDPacket* packet = nullptr;
        ASSERT_TRUE(masterLink.PollPacket(packet));
        EXPECT_EQ(version, ReadReply(*packet).version);
        delete packet;
    }
    ELDPacket* none = nullptr;
    EXPECT_FALSE(masterLink.PollPacket(none));
}

TEST_F(MasterLinkTest, ReplyFromAnotherPortOfTheServersAddressIsIgnored) {
    FakeMaster master;
    FakeMaster impostor;
    ASSERT_TRUE(master.started && impostor.started);
    StartFor("127.0.0.1", master.Port());
    impostor.SendReply(Client(), 13);
    // The impostor's reply has been judged by now, so the failed poll below is a refusal.
    ASSERT_TRUE(InboxOf<10>().WaitFor(1));
    ELDPacket* packet = nullptr;
    EXPECT_FALSE(masterLink.PollPacket(packet));

    master.SendReply(Client(), 7);
    // The inbox still holds the impostor's message, so the master's reply is the second.
    ASSERT_TRUE(InboxOf<10>().WaitFor(2));
    ASSERT_TRUE(masterLink.PollPacket(packet));
    EXPECT_EQ(7, ReadReply(*packet).version);
    delete packet;
}

TEST_F(MasterLinkTest, ServerWhoseNameFindsNoAddressIsNeverHeard) {
    FakeMaster master;
    ASSERT_TRUE(master.started);
    // Names under .invalid are reserved and never resolve. The link still starts, but has no
    // server address that a reply could match.
    StartFor("no-such-host.invalid", master.Port());
    SendVersionRequest();
    // A well-formed reply from the right port, so the unresolved name is the only reason to ignore
    // it.
    master.SendReply(Client(), 7);
    ASSERT_TRUE(InboxOf<10>().WaitFor(1));
    ELDPacket* packet = nullptr;
    EXPECT_FALSE(masterLink.PollPacket(packet));
}

// The next datagram from the client that is not a resend of an earlier one.
bool NextNew(RawSocket& server, const std::vector<uint32_t>& known, Received& datagram) {
    // The bare socket acknowledges nothing, so the first run's request may be resent and still be
    // queued when the second run reads. Datagrams with a known sequence are skipped; false means
    // that Next ran out of patience.
    for (;;) {
        if (!server.Next(datagram)) return false;
        const uint32_t sequence = HeaderOf(datagram.bytes).sequence;
        if (std::find(known.begin(), known.end(), sequence) == known.end()) return true;
    }
}

TEST_F(MasterLinkTest, RequestIsAScrambledReliableMessageAndARestartSendsFromANewPort) {
    testsupport::TraceCapture traces;
    RawSocket server;
    std::vector<uint32_t> sequences;
    std::vector<uint16_t> ports;
    // Both runs talk to the same server socket, so that their sequences and source ports can be
    // compared.
    for (int start = 0; start < 2; ++start) {
        StartFor("127.0.0.1", ntohs(server.address.sin_port));
        SendVersionRequest();
        Received datagram;
        ASSERT_TRUE(NextNew(server, sequences, datagram));
        const DatagramHeader header = HeaderOf(datagram.bytes);
        EXPECT_EQ(DatagramHeader::RELIABLE, header.flags);
        // 12 + 4 + 2 = 18 bytes.
        ASSERT_EQ(18u, datagram.bytes.size());  // header, scrambling header, id
        // Drops the 12-byte datagram header and leaves the six bytes that form the scrambled
        // packet.
        Bytes packetBytes(datagram.bytes.begin() + 12, datagram.bytes.end());
        ELDPacket packet;
        ASSERT_EQ(1, packet.SetBuffer(packetBytes.data(), static_cast<int>(packetBytes.size())));
        EXPECT_EQ(1, packet.DecryptPacket());
        EXPECT_EQ(65, packet.GetPacketID());
        sequences.push_back(header.sequence);
        ports.push_back(ntohs(datagram.from.sin_port));
        // Stopping inside the loop makes the next start bind a socket of its own.
        masterLink.Stop();
    }
    // The system could hand out the same free port twice in a row, but practically never does.
    EXPECT_NE(ports[0], ports[1]);
    // One request per run takes one number, resends reuse it, and the restart does not reset the
    // count.
    EXPECT_EQ(sequences[0] + 1, sequences[1]);
    // One trace per SendPacket call; resends add none.
    EXPECT_EQ((std::vector<std::string>{"Send Packet!\r\n", "Send Packet!\r\n"}), traces.Traces());
}

#ifdef ELK_MASTER_PATH

TEST_F(MasterLinkTest, ReferenceServerAnswersWithItsVersionAndPatchServers) {
    testsupport::TempFolder folder;
    const std::string config = folder.PathOf("elk_master_test.conf");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server is started on it.
    std::ofstream(config) << "# announced to every patcher\nversion 7\npatch-server 127.0.0.1:11679\n"
                             "patch-server patch.example:5001\n";
    MasterServerProcess server({"--config", config});
    StartFor("127.0.0.1", server.Port());
    SendVersionRequest();
    ASSERT_TRUE(InboxOf<10>().WaitFor(1));
    ELDPacket* packet = nullptr;
    ASSERT_TRUE(masterLink.PollPacket(packet));
    const VersionReplyRead reply = ReadReply(*packet);
    delete packet;
    EXPECT_EQ(65, reply.id);
    EXPECT_EQ(7, reply.version);
    // The same order as in the configuration, with the port first as in the reply.
    const std::vector<std::pair<unsigned short, std::string>> expected = {{11679, "127.0.0.1"},
                                                                          {5001, "patch.example"}};
    EXPECT_EQ(expected, reply.servers);
}

TEST_F(MasterLinkTest, ReferenceServerAnsweringFromAnotherPortIsIgnored) {
    MasterServerProcess server({"--announce", "7", "--reply-port", "0"});
    StartFor("127.0.0.1", server.Port());
    SendVersionRequest();
    ASSERT_TRUE(InboxOf<10>().WaitFor(1));
    ELDPacket* packet = nullptr;
    EXPECT_FALSE(masterLink.PollPacket(packet));
    // Confirms that the answer really came from another port; otherwise the empty poll would prove
    // nothing about the port check.
    EXPECT_NE(ntohs(InboxOf<10>().Messages()[0].from.sin_port), server.Port());
}

struct AnswerCase {
    const char* name;
    std::vector<std::string> options;
    int requests;
    // Each entry is a regular expression searched for within a line.
    std::vector<std::string> log;  // lines the server writes, in this order
    size_t replies;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// MasterLinkTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReferenceServerAnswers : public MasterLinkTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ReferenceServerAnswers, AsItsOptionsSay) {
    const AnswerCase& c = GetParam();
    std::vector<std::string> options = {"--announce", "3"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    MasterServerProcess server(options);
    StartFor("127.0.0.1", server.Port());
    for (int i = 0; i < c.requests; ++i) SendVersionRequest();
    // Waits for each line first, so that the snapshot taken next holds the whole expected log.
    for (const std::string& line : c.log) ASSERT_FALSE(server.WaitForLine(line).empty()) << line;
    const std::vector<std::string> lines = server.Lines();
    // Moves forward only, so a pattern found solely in a line before the previous match counts as
    // out of order.
    size_t at = 0;
    for (const std::string& pattern : c.log) {
        while (at < lines.size() && !std::regex_search(lines[at], std::regex(pattern))) ++at;
        EXPECT_LT(at, lines.size()) << pattern << " out of order";
    }
    // An answer is logged before it is sent: without one nothing can be waiting.
    if (c.replies > 0) ASSERT_TRUE(InboxOf<10>().WaitFor(c.replies));
    ELDPacket* packet = nullptr;
    size_t polled = 0;
    // Polls until the queue is empty, so that surplus replies are counted too.
    while (masterLink.PollPacket(packet)) {
        EXPECT_EQ(3, ReadReply(*packet).version);
        delete packet;
        ++polled;
    }
    EXPECT_EQ(c.replies, polled);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ReferenceServerAnswers,
    testing::Values(
        AnswerCase{"AtOnce", {}, 1, {"request 1 from 127.0.0.1:\\d+: answered version 3"}, 1},
        AnswerCase{"FromTheThirdRequestOn",
                   {"--answer-after", "3"},
                   3,
                   {"request 1 .*not answered", "request 2 .*not answered", "request 3 .*answered version 3"},
                   1},
        AnswerCase{"Never", {"--silent"}, 2, {"request 1 .*silent", "request 2 .*silent"}, 0},
        AnswerCase{"Late", {"--delay", "300"}, 1, {"request 1 .*answering in 300 ms", "answered 127.0.0.1"}, 1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The signed form beside the described peers: the reference server signs only for a request that
// carries a nonce, and this file's own reader, which knows nothing of signatures, reads both.
class SignedAnswers : public MasterLinkTest {
protected:
    void SetUp() override {
        // The base fixture comes first: it starts the network and leaves the link stopped and
        // drained.
        MasterLinkTest::SetUp();
        ASSERT_TRUE(answerKey.Generate());
        // The server process reads the key from this file, while the test keeps the same key for
        // judging.
        ASSERT_TRUE(answerKey.Save(keyFile));
    }
    // Sends a request (with the nonce when given) and returns the answer's payload.
    Bytes Ask(const AnswerNonce* nonce, VersionReplyRead& read) {
        // Lets WaitFor(1) below mean this answer and not one from an earlier Ask.
        InboxOf<10>().Clear();
        ELDPacket request;
        request << static_cast<short>(65);
        // The 16 nonce bytes follow the id directly, each cast to char so that it takes one byte.
        if (nonce)
            for (uint8_t byte : *nonce) request << static_cast<char>(byte);
        masterLink.SendPacket(&request);
        // An EXPECT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(InboxOf<10>().WaitFor(1));
        ELDPacket* packet = nullptr;
        if (!masterLink.PollPacket(packet)) return {};
        read = ReadReply(*packet);
        const PayloadBytes payload = ReceivedPayload(*packet);
        // Copied before the packet is deleted, since the payload is just a pointer and a size.
        Bytes bytes(payload.data, payload.data + payload.size);
        delete packet;
        return bytes;
    }

    // Judges the answer with the public half of the test's key and the given nonce as the single
    // one expected.
    AnswerVerdict Judge(const Bytes& answer, const AnswerNonce& nonce) {
        patchlib::OpenSslCrypto crypto;
        return AnswerTrust(crypto, answerKey.Public()).Judge(answer.data(), answer.size(), kDescribedSize, {nonce});
    }

    // id, version, count, then port, length and "127.0.0.1".
    static constexpr size_t kDescribedSize = 2 + 4 + 2 + 2 + 2 + 9;
    // Declared before keyFile, whose initializer asks it for a path.
    testsupport::TempFolder folder;
    const std::string keyFile = folder.PathOf("elk_master_answer_key.pem");
    patchlib::SigningKey answerKey;
    const AnswerNonce nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(SignedAnswers, ServerWithTheKeySignsForTheNonceAndAnswersADescribedRequestAsDescribed) {
    MasterServerProcess server({"--announce", "7", "--patch-server", "127.0.0.1:11679", "--answer-key", keyFile});
    StartFor("127.0.0.1", server.Port());
    const std::vector<std::pair<unsigned short, std::string>> servers = {{11679, "127.0.0.1"}};

    VersionReplyRead described;
    const Bytes plain = Ask(nullptr, described);
    // 2 + 4 + 2 + 2 + 2 + 9 = 21 bytes, with nothing after the one server, even though this server
    // holds a key.
    EXPECT_EQ(kDescribedSize, plain.size());
    EXPECT_EQ(7, described.version);
    EXPECT_EQ(servers, described.servers);
    EXPECT_EQ(AnswerVerdict::Unsigned, Judge(plain, nonce));

    VersionReplyRead signedRead;
    const Bytes signedAnswer = Ask(&nonce, signedRead);
    // The signature trailer comes on top of the same 21 bytes.
    EXPECT_EQ(kDescribedSize + kAnswerTrailerSize, signedAnswer.size());
    EXPECT_EQ(7, signedRead.version);
    EXPECT_EQ(servers, signedRead.servers);
    EXPECT_EQ(AnswerVerdict::Believed, Judge(signedAnswer, nonce));
    AnswerNonce other = nonce;
    // Flips one bit, turning the last byte from 16 into 17, to show that the signature is tied to
    // the nonce.
    other[15] ^= 1;
    EXPECT_EQ(AnswerVerdict::BadSignature, Judge(signedAnswer, other));
    // Request 2 is the one with the nonce. The brackets are escaped because the line is matched as
    // a pattern.
    EXPECT_FALSE(server.WaitForLine("request 2 .*answered version 7 with 1 patch servers \\(signed\\)").empty());
}

TEST_F(SignedAnswers, ServerWithoutTheKeyAnswersARequestWithANonceAsDescribed) {
    MasterServerProcess server({"--announce", "7", "--patch-server", "127.0.0.1:11679"});
    StartFor("127.0.0.1", server.Port());
    VersionReplyRead read;
    // Without a key the nonce is no obstacle: the answer comes back at the plain size, with no
    // trailer.
    EXPECT_EQ(kDescribedSize, Ask(&nonce, read).size());
    EXPECT_EQ(7, read.version);
}

TEST_F(SignedAnswers, ServerRefusesAKeyFileThatHoldsNoPrivateKey) {
    // Overwrites the valid key that SetUp saved under this path.
    std::ofstream(keyFile) << "not a key\n";
    MasterServerProcess server({"--answer-key", keyFile});
    // A port of 0 shows that the server did not come up.
    EXPECT_EQ(0, server.Port());
}

#endif

}  // namespace
