// The reference master run as a service, against its real process: the tool's version and help,
// SIGHUP reading the announcement again (a bad file leaving the one in use), the stop signals,
// the stamped log lines and the listening errors.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "LoopbackTools.h"
#include "MasterServerProcess.h"
#include "packet/ELDPacket.h"
#include "support/TempFolder.h"
#include "transport/DatagramEndpoint.h"
#include "platform/Network.h"

namespace {

// What a master announced to one asker. The defaults stand for every way of getting no usable
// answer, so a test that expects a version fails on -1.
struct Announcement {
    long version = -1;  // -1: no answer
    unsigned short servers = 0;
};

// One version request from a new port, as a patcher starting up sends it.
Announcement Ask(uint16_t port) {
    // The inbox outlives this call, so an answer kept from an earlier one would otherwise be read
    // as the first message below.
    InboxOf<12>().Clear();
    DatagramEndpoint asker;
    if (!asker.Start(DeliverTo<12>, 0, "127.0.0.1")) return {};
    const Bytes request = ScrambledVersionRequest();
    asker.SendTo(Loopback(port), request.data(), static_cast<int>(request.size()), 1000, 5);
    Announcement announcement;
    if (!InboxOf<12>().WaitFor(1)) return announcement;
    Bytes received = InboxOf<12>().Messages()[0].bytes;
    ELDPacket reply;
    short id = 0;
    if (reply.SetBuffer(received.data(), static_cast<int>(received.size())) && reply.DecryptPacket()) {
        // The fields are read in the order they lie in the message: id, version, number of patch
        // servers.
        reply.Seek(0, 0);
        reply.Get(&id);
        reply.Get(&announcement.version);
        reply.Get(&announcement.servers);
    }
    // A message with another id may have filled the fields already, so a fresh Announcement is
    // returned in place of what was read.
    return id == 65 ? announcement : Announcement{};
}

// Searches within each line, so a pattern that must cover the whole line needs its own ^ and $.
bool AnyLine(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex expression(pattern);
    for (const std::string& line : lines)
        if (std::regex_search(line, expression)) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Gives each test its own configuration path and starts the network for the sockets Ask opens in
// this process. `folder` has to stay declared before `config`, whose initializer uses it.
class MasterService : public testing::Test {
protected:
    testsupport::TempFolder folder;
    std::string config = folder.PathOf("elk_master_service.conf");

    void SetUp() override { ASSERT_EQ(0, platform::NetStartup()); }
    void TearDown() override { platform::NetCleanup(); }
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // file is complete before a signal makes the server read it.
    void WriteConfig(const std::string& text) const { std::ofstream(config) << text; }
};

TEST_F(MasterService, PrintsItsVersionAndHelpAndNamesTheRenamedAnnounceOption) {
    MasterServerProcess version({"--version"}, false);
    EXPECT_EQ(0, version.Wait());
    EXPECT_TRUE(AnyLine(version.Lines(), "^elk_master \\d+\\.\\d+$")) << Joined(version.Lines());

    MasterServerProcess help({"--help"}, false);
    EXPECT_EQ(0, help.Wait());
    const std::string text = Joined(help.Lines());
    // The heading must begin a line; its position divides the help into production options before
    // it and test options after it.
    const size_t tests = text.find("\nTest options");
    ASSERT_NE(std::string::npos, tests) << text;
    // An option missing from the help is found at npos, the largest size_t, and fails this
    // comparison too.
    for (const char* production : {"--bind", "--port", "--announce", "--patch-server", "--config", "--answer-key"})
        EXPECT_LT(text.find(production), tests) << production;
    for (const char* test : {"--silent", "--answer-after", "--reply-port", "--delay"})
        EXPECT_GT(text.find(test), tests) << test;
    EXPECT_EQ(std::string::npos, text.find("11679")) << "the proxy's port named as a patch server";

    // An older script's "--version 7" must not start a master that prints its version and ends.
    MasterServerProcess old({"--version", "7"});
    // A mistake in the options ends with 2, unlike the listening errors further down, which end
    // with 1.
    EXPECT_EQ(2, old.Wait());
    EXPECT_TRUE(AnyLine(old.Lines(), "--announce N")) << Joined(old.Lines());
}

TEST_F(MasterService, SighupTakesANewAnnouncementAndABadFileLeavesTheOldOneAnswering) {
    // "version" is the key files of earlier releases hold.
    WriteConfig("version 7\npatch-server patch1.example:11680\n");
    MasterServerProcess server({"--config", config});
    const uint16_t port = server.Port();
    ASSERT_NE(0, port);
    Announcement first = Ask(port);
    EXPECT_EQ(7, first.version);
    EXPECT_EQ(1, first.servers);

    WriteConfig("announce 8\npatch-server patch1.example:11680\npatch-server patch2.example:11680\n");
    server.Signal(SIGHUP);
    // The signal returns before the reload is done. Asking without waiting for this line could
    // still get version 7.
    ASSERT_FALSE(server.WaitForLine("INFO reloaded: announcing version 8 with 2 patch servers").empty());
    Announcement second = Ask(port);
    EXPECT_EQ(8, second.version);
    EXPECT_EQ(2, second.servers);

    // Each entry fails for a different reason: a number in words, a server without its port, an
    // unknown key, an unreadable file. Two of them also hold a valid "announce 9", so a file
    // applied in part would show as 9 where 8 must stay.
    const struct {
        const char* file;  // nullptr: the file is gone
        const char* logged;
    } bad[] = {
        {"announce eight\n", "--announce: bad value 'eight'"},
        {"announce 9\npatch-server patch3.example\n", "--patch-server: bad value 'patch3.example'"},
        {"announce 9\nanounce 10\n", "unknown option --anounce"},
        {nullptr, "cannot read configuration file"},
    };
    for (const auto& c : bad) {
        if (c.file) WriteConfig(c.file);
        else std::remove(config.c_str());
        // Taken before the signal, to be compared with the count once the refusal is logged.
        const size_t before = server.Lines().size();
        server.Signal(SIGHUP);
        // The expected text is escaped to match literally: the dot in patch3.example becomes \.
        // and no longer stands for any character. The texts differ from case to case, so an
        // earlier refusal cannot pass for this one.
        ASSERT_FALSE(server
                         .WaitForLine("ERROR reload refused, the announcement in use stays: .*" +
                                      std::regex_replace(c.logged, std::regex(R"([.*+?()\[\]'-])"), "\\$&"))
                         .empty())
            << c.logged;
        EXPECT_EQ(before + 1, server.Lines().size()) << "one line per event";
        Announcement kept = Ask(port);
        EXPECT_EQ(8, kept.version) << c.logged;
        EXPECT_EQ(2, kept.servers) << c.logged;
    }
}

TEST_F(MasterService, StopSignalsEndItCleanlyAndEveryLogLineIsStamped) {
    for (int signal : {SIGTERM, SIGINT}) {
        MasterServerProcess server({"--announce", "3"});
        const uint16_t port = server.Port();
        ASSERT_NE(0, port);
        EXPECT_EQ(3, Ask(port).version);
        // Makes sure the request is in the log before the stop signal is sent.
        ASSERT_FALSE(server.WaitForLine("request 1 from").empty());
        server.Signal(signal);
        // Waiting for the end comes before reading the lines, so that the last one read is the
        // last one written.
        EXPECT_EQ(0, server.Wait()) << signal;
        const std::vector<std::string> lines = server.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_search(lines.back(), std::regex(" INFO stopped$"))) << Joined(lines);
        // stdout holds the port alone; the rest is the log on stderr.
        const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (INFO|WARNING|ERROR) .+)");
        for (const std::string& line : lines)
            EXPECT_TRUE(std::regex_match(line, std::regex("listening on port \\d+")) || std::regex_match(line, stamped))
                << line;
        // The port, the request and "stopped" account for three lines, so at least one more must
        // have been logged.
        EXPECT_GE(lines.size(), 4u) << Joined(lines);
    }
}

TEST_F(MasterService, BindTakesAHostNameAndListeningErrorsSayWhy) {
    MasterServerProcess named({"--bind", "localhost", "--announce", "4"});
    const uint16_t port = named.Port();
    ASSERT_NE(0, port);
    EXPECT_EQ(4, Ask(port).version);

    MasterServerProcess taken({"--port", std::to_string(port)}, false);
    EXPECT_EQ(1, taken.Wait());
    EXPECT_TRUE(AnyLine(taken.Lines(),
                        "ERROR cannot listen on 127\\.0\\.0\\.1:" + std::to_string(port) + ": Address already in use"))
        << Joined(taken.Lines());

    // A valid IPv6 address, but the master listens on IPv4 alone, so it has to fail at resolving
    // and say so.
    MasterServerProcess six({"--bind", "::1"});
    EXPECT_EQ(1, six.Wait());
    EXPECT_TRUE(AnyLine(six.Lines(), "ERROR cannot resolve ::1 to an IPv4 address")) << Joined(six.Lines());
}

}  // namespace
