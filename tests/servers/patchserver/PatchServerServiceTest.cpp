// The patch server run as a service, against its real process: reload on SIGHUP, the checked
// index, the log, the stop signals, the limits and deadlines that keep slow or hostile peers
// from holding its slots, and the listening errors.
#include "PatchServerProcess.h"

#include "download/ReplyCodec.h"
#include "support/CaseName.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace download;

namespace {

std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Generous: the server logs within milliseconds, a loaded machine may take seconds.
bool LogShows(const std::string& logFile, const std::string& text) {
    return testsupport::WaitUntil([&] { return ReadText(logFile).find(text) != std::string::npos; });
}

// The reply a version gets: go-ahead, version, reply.
Reply Ask(uint16_t port, uint32_t version) {
    TestClient client(port);
    if (client.Receive(1).size() != 1 || !client.SendUint32(version)) return Reply();
    return ReadReply(client);
}

class PatchServerService : public ::testing::Test {
protected:
    testsupport::TempFolder patches{"patchservice"};
    std::string folder = MakePatchFolder(patches, "100 a.rtp 101\n", {{"a.rtp", PatternBytes(3000, 1)}});
    std::string log = folder + "/server.log";

    void SetUp() override { std::remove(log.c_str()); }
    void WriteIndex(const std::string& text) const { std::ofstream(folder + "/index.txt", std::ios::binary) << text; }
    std::vector<std::string> With(std::vector<std::string> options) const {
        options.insert(options.begin(), {"--folder", folder});
        return options;
    }
};

TEST_F(PatchServerService, SighupReadsTheIndexAgainAndABadOneLeavesTheOldServing) {
    PatchServerProcess server(With({}), log);
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(Ask(server.Port(), 200).refusal.reason, kNoValidPatch);

    WriteIndex("100 a.rtp 101\n200 b.rtp 201\n");  // b.rtp is not there yet
    server.Signal(SIGHUP);
    ASSERT_TRUE(LogShows(log, "reload refused, the index in use stays")) << ReadText(log);
    EXPECT_NE(ReadText(log).find("b.rtp (for version 200): No such file or directory"), std::string::npos);
    EXPECT_EQ(Ask(server.Port(), 100).header.name, "a.rtp");
    EXPECT_EQ(Ask(server.Port(), 200).refusal.reason, kNoValidPatch);

    std::ofstream(folder + "/b.rtp") << "bee";
    server.Signal(SIGHUP);
    ASSERT_TRUE(LogShows(log, "reloaded")) << ReadText(log);
    Reply reply = Ask(server.Port(), 200);
    ASSERT_EQ(reply.kind, ReplyKind::FileHeader);
    EXPECT_EQ(reply.header.name, "b.rtp");
    EXPECT_EQ(reply.header.version, 201u);
}

TEST_F(PatchServerService, StartRefusesAnIndexThatListsAMissingFile) {
    WriteIndex("100 a.rtp 101\n101 gone.rtp 102\n");
    PatchServerProcess server(With({}), log);
    EXPECT_EQ(server.Port(), 0);
    EXPECT_EQ(server.Wait(), 2);
    EXPECT_NE(ReadText(log).find("gone.rtp (for version 101): No such file or directory"), std::string::npos)
        << ReadText(log);
}

TEST_F(PatchServerService, StopSignalsEndItCleanly) {
    for (int signal : {SIGTERM, SIGINT}) {
        std::remove(log.c_str());
        PatchServerProcess server(With({}), log);
        ASSERT_NE(server.Port(), 0);
        server.Signal(signal);
        EXPECT_EQ(server.Wait(), 0) << signal;
        EXPECT_NE(ReadText(log).find("INFO stopped"), std::string::npos) << ReadText(log);
    }
}

// Each line "<ISO time to the ms>Z <LEVEL> <text>"; a transfer is complete only once the patcher
// has closed after the last byte, and not for one that left with the end still unread.
TEST_F(PatchServerService, LogsOneStampedLineAnEventAndCompleteOnlyWhenThePatcherClosed) {
    PatchServerProcess server(With({}), log);
    {
        TestClient client(server.Port());
        ASSERT_EQ(client.Receive(1).size(), 1u);
        client.SendUint32(100);
        ASSERT_EQ(ReadReply(client).kind, ReplyKind::FileHeader);
        client.SendUint32(0);
        EXPECT_EQ(client.ReceiveAll().size(), 3000u);  // the server's end of the stream
        EXPECT_EQ(ReadText(log).find("complete"), std::string::npos) << "complete before the patcher closed";
    }
    ASSERT_TRUE(LogShows(log, "sent 3000, complete")) << ReadText(log);
    {
        TestClient leaving(server.Port());  // as a player who postpones: gone with the end unread
        leaving.Receive(1);
        leaving.SendUint32(100);
        ReadReply(leaving);
        leaving.SendUint32(0);
        leaving.Receive(100);
    }
    ASSERT_TRUE(LogShows(log, "the patcher left before")) << ReadText(log);

    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (INFO|WARNING|ERROR) .+)");
    std::istringstream lines(ReadText(log));
    std::string text;
    int count = 0;
    while (std::getline(lines, text)) {
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        ++count;
    }
    EXPECT_GE(count, 5);
    const std::string all = ReadText(log);
    EXPECT_EQ(all.find("complete"), all.rfind("complete")) << "the second transfer was logged complete";
}

// A peer that connects and sends nothing, trickles its version a byte at a time, or sends
// nothing after the header, loses its slot at the step's deadline; the whole connection has a
// lifetime, whatever it does.
TEST_F(PatchServerService, DeadlinesFreeTheSlotsOfSilentPeers) {
    PatchServerProcess server(With({"--phase-timeout", "1", "--max-connections", "3"}), log);
    TestClient mute(server.Port());
    ASSERT_EQ(mute.Receive(1).size(), 1u);
    TestClient trickling(server.Port());
    ASSERT_EQ(trickling.Receive(1).size(), 1u);
    for (int i = 0; i < 3; ++i) {
        trickling.Send({0});  // each byte arrives within the deadline of a per-receive limit
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    TestClient halfway(server.Port());
    ASSERT_EQ(halfway.Receive(1).size(), 1u);
    halfway.SendUint32(100);
    ASSERT_EQ(ReadReply(halfway).kind, ReplyKind::FileHeader);
    EXPECT_TRUE(mute.ReceiveAll().empty());  // closed by the server, not by the client's time-out
    EXPECT_TRUE(trickling.ReceiveAll().empty());
    EXPECT_TRUE(halfway.ReceiveAll().empty());
    EXPECT_TRUE(LogShows(log, "no version in time")) << ReadText(log);
    const std::string all = ReadText(log);
    EXPECT_NE(all.find("no version in time"), all.rfind("no version in time")) << "the trickling peer kept its slot";
    EXPECT_TRUE(LogShows(log, "no resume offset in time")) << ReadText(log);
    EXPECT_EQ(Ask(server.Port(), 100).kind, ReplyKind::FileHeader);  // both slots free again

    PatchServerProcess silent(With({"--silent", "--connection-timeout", "1"}));
    TestClient held(silent.Port());
    EXPECT_TRUE(held.ReceiveAll().empty());
}

TEST_F(PatchServerService, LimitsPerAddressAndPerServerRefuseWithServerFullAndTheAlternatives) {
    std::ofstream(folder + "/patch.conf")
        << "# two at most from one address\nper-address 2\nalternative other.example:11680\n";
    PatchServerProcess server(With({"--config", folder + "/patch.conf"}), log);
    TestClient first(server.Port()), second(server.Port());
    ASSERT_EQ(first.Receive(1).size(), 1u);
    ASSERT_EQ(second.Receive(1).size(), 1u);
    TestClient third(server.Port());
    Reply reply = ReadReply(third);
    ASSERT_EQ(reply.kind, ReplyKind::Refusal);
    EXPECT_EQ(reply.refusal.reason, kServerFull);
    ASSERT_EQ(reply.refusal.servers.size(), 1u);
    EXPECT_EQ(reply.refusal.servers[0].host, "other.example");
    EXPECT_TRUE(LogShows(log, "server full for 127.0.0.1: 2 served")) << ReadText(log);
}

struct ListenError {
    const char* name;
    const char* bind;
    int exitCode;
    const char* said;
};
void PrintTo(const ListenError& c, std::ostream* os) { *os << c.name; }

class ListenErrorTest : public PatchServerService, public ::testing::WithParamInterface<ListenError> {};

TEST_P(ListenErrorTest, SaysWhy) {
    const ListenError& c = GetParam();
    PatchServerProcess server(With({"--bind", c.bind}), log);
    EXPECT_EQ(server.Wait(), c.exitCode);
    EXPECT_NE(ReadText(log).find(c.said), std::string::npos) << ReadText(log);
}

INSTANTIATE_TEST_SUITE_P(
    PatchServerService, ListenErrorTest,
    ::testing::Values(ListenError{"UnknownHost", "no-such-host.invalid", 1, "cannot resolve no-such-host.invalid"},
                      ListenError{"AddressNotOwned", "192.0.2.1", 1, "Cannot assign requested address"}),
    testsupport::CaseName());

TEST_F(PatchServerService, HostNamesAreResolved) {
    PatchServerProcess named(With({"--bind", "localhost"}));
    ASSERT_NE(named.Port(), 0);
    EXPECT_EQ(Ask(named.Port(), 100).kind, ReplyKind::FileHeader);
}

}  // namespace
