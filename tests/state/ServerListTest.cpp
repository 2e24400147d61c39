/*
 * Checks how a server list file becomes the shared table PatchState.serverTable, and how the name
 * in PatchState.selectedServer leads to a master address. A test writes ServerList.Txt into its
 * current directory, then calls readServerList to fill the table or pickRandomServer to set the
 * selection; FindMasterAddress looks the selection up in the table. Table and selection belong to
 * the whole process, so the fixture resets both before a test body runs. SplitAddress uses neither
 * and is tested without the fixture.
 */
#include "state/ServerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "state/PatchState.h"
#include "support/TempFolder.h"

namespace {

// Each test runs in a folder of its own, as the launcher runs in the installation folder.
class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Write uses the bare name ServerList.Txt, so the current directory must be the test's own
        // folder before the body runs.
        folder_.Enter();
        std::memset(PatchState.serverTable, 0, sizeof PatchState.serverTable);
        Select("Not Found");
    }

    static void Write(const std::string& content) {
        // Opening truncates, so a second Write replaces the earlier list. The stream closes on
        // return, which hands over the bytes before the list is read.
        std::ofstream out("ServerList.Txt", std::ios::binary);
        out << content;
    }
    static void Select(const char* name) { std::snprintf(PatchState.selectedServer, 100, "%s", name); }

    // Six lines of a record, ended as the operator's files are: CR LF.
    static std::string Record(const std::string& name, const std::string& master = "10.0.0.1:7000") {
        return name + "\r\n" + master + "\r\nproxy.example:8080\r\nAbout " + name + "\r\nHome\r\nhttp://example/" +
               name + "\r\n";
    }
    static std::string Records(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += Record("S" + std::to_string(i));
        return text;
    }

private:
    testsupport::TempFolder folder_;
};

struct ListCase {
    const char* title;
    std::string file;
    int stop;                        // readServerList's result
    std::vector<std::string> names;  // PatchState.serverTable[0 .. stop-2]
};

TEST_F(ServerListTest, StopsWhereTheListEnds) {
    const std::string a = Record("Alpha"), b = Record("Beta"), c = Record("Gamma");
    // Each stop is the index of the first slot whose name equals the one before it, where slots
    // past the records have empty names. Three records leave slots 3 and 4 empty, so the stop is
    // 4. In Alpha, Beta, Beta, Gamma slot 2 repeats slot 1, so it is 2. An empty file gives 1, as
    // slot 1 repeats slot 0.
    const std::vector<ListCase> cases = {
        {"three records", a + b + c, 4, {"Alpha", "Beta", "Gamma"}},
        {"single record", a, 2, {"Alpha"}},
        {"third repeats the second", a + b + Record("Beta") + c, 2, {"Alpha"}},
        {"empty file", "", 1, {}},
        {"blank line at the end", a + b + "\r\n", 3, {"Alpha", "Beta"}},
        {"bare LF line ends", "Alpha\nm\np\nd\nc\nt\n", 2, {"Alpha"}},
        {"last line without line end", "Alpha\r\nm\r\np\r\nd\r\nc\r\nt", 2, {"Alpha"}},
    };
    for (const ListCase& item : cases) {
        SCOPED_TRACE(item.title);
        Write(item.file);
        ASSERT_EQ(readServerList(), item.stop);
        for (std::size_t i = 0; i < item.names.size(); ++i)
            EXPECT_STREQ(PatchState.serverTable[i].name, item.names[i].c_str());
    }
}

TEST_F(ServerListTest, CleansEveryField) {
    Write("Al\rpha\r\nhost:1\r\nproxy:2\r\nA description\r\nCaption\r\nhttp://x/\r\n");
    ASSERT_EQ(readServerList(), 2);
    const ServerRecord& r = PatchState.serverTable[0];
    EXPECT_STREQ(r.name, "Alpha");
    EXPECT_STREQ(r.masterAddress, "host:1");
    EXPECT_STREQ(r.proxyAddress, "proxy:2");
    EXPECT_STREQ(r.description, "A description");
    EXPECT_STREQ(r.linkCaption, "Caption");
    EXPECT_STREQ(r.linkTarget, "http://x/");
}

TEST_F(ServerListTest, LongLineSpillsIntoTheNextField) {
    // A field takes 499 characters of a line, so the rest, "tail", is read as if it were the next
    // line. What follows moves down one field: "master" ends up as the proxy address.
    const std::string name(499, 'n');
    Write(name + "tail\r\nmaster\r\np\r\nd\r\nc\r\nt\r\n");
    readServerList();
    EXPECT_EQ(std::string(PatchState.serverTable[0].name), name);
    EXPECT_STREQ(PatchState.serverTable[0].masterAddress, "tail");
    EXPECT_STREQ(PatchState.serverTable[0].proxyAddress, "master");
}

TEST_F(ServerListTest, FullTableStopsAtItsEnd) {
    struct Case {
        const char* title;
        std::string file;
        int stop;
    };
    // Names count from S0, so 200 records fill slots 0 to 199 and slot 199 holds S199 in all three
    // cases. One more S199 lands in slot 200 and repeats its neighbour, giving 200; 250 different
    // names stop at 201, as exactly 200 do.
    const std::vector<Case> cases = {
        {"exactly 200 records", Records(200), 201},
        {"250 records", Records(250), 201},
        {"record 200 repeats record 199", Records(200) + Record("S199"), 200},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        Write(item.file);
        ASSERT_EQ(readServerList(), item.stop);
        EXPECT_STREQ(PatchState.serverTable[199].name, "S199");
    }
}

TEST_F(ServerListTest, ShorterListLeavesNoTraceOfAnEarlierOne) {
    Write(Records(3));
    ASSERT_EQ(readServerList(), 4);
    Write(Record("Only"));
    ASSERT_EQ(readServerList(), 2);
    EXPECT_STREQ(PatchState.serverTable[1].name, "");
    EXPECT_STREQ(PatchState.serverTable[2].name, "");
}

TEST_F(ServerListTest, MissingFileChangesNothing) {
    // The fixture's folder is new, so no ServerList.Txt exists here. The result 0 tells a missing
    // file from an empty one, which gives 1, and the selection stays as SetUp left it.
    std::snprintf(PatchState.serverTable[0].name, 500, "Kept");
    EXPECT_EQ(readServerList(), 0);
    EXPECT_STREQ(PatchState.serverTable[0].name, "Kept");
    pickRandomServer();
    EXPECT_STREQ(PatchState.selectedServer, "Not Found");
}

TEST_F(ServerListTest, PickChoosesAServerOfTheList) {
    struct Case {
        const char* title;
        std::string file;
        std::vector<std::string> allowed;
    };
    const std::vector<Case> cases = {
        {"three records", Record("Alpha") + Record("Beta") + Record("Gamma"), {"Alpha", "Beta", "Gamma"}},
        {"third repeats the second", Record("Alpha") + Record("Beta") + Record("Beta"), {"Alpha"}},
        {"single record", Record("Alpha"), {"Alpha"}},
        {"empty file", "", {""}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        Write(item.file);
        // Reset for each case, so that a name picked in the case before cannot pass for this
        // one's.
        Select("Not Found");
        pickRandomServer();
        const std::string picked = PatchState.selectedServer;
        EXPECT_NE(std::find(item.allowed.begin(), item.allowed.end(), picked), item.allowed.end()) << picked;
    }
}

TEST_F(ServerListTest, PickCutsALongNameToTheSelection) {
    Write(Record(std::string(150, 'L')));
    pickRandomServer();
    EXPECT_EQ(std::string(PatchState.selectedServer), std::string(99, 'L'));
}

TEST(SplitAddress, TakesHostAndPortLikeATokenizer) {
    struct Case {
        const char* text;
        uint16_t defaultPort;
        bool hasHost;
        const char* host;
        uint16_t port;
    };
    // Leading colons are skipped and a run of colons separates once, so ":1234" has the host 1234
    // and no port. The port is read as a leading number and kept in 16 bits: 70000 - 65536 = 4464,
    // -1 becomes 65535, and text without digits gives 0, not the default.
    const Case cases[] = {
        {"master.example:7000", kMasterPort, true, "master.example", 7000},
        {"10.1.2.3", kMasterPort, true, "10.1.2.3", 11677},
        {"10.1.2.3:", kMasterPort, true, "10.1.2.3", 11677},
        {":1234", kMasterPort, true, "1234", 11677},
        {"::host::99:7", kMasterPort, true, "host", 99},
        {"host:12ab", kMasterPort, true, "host", 12},
        {"host: 42", kMasterPort, true, "host", 42},
        {"host:abc", kMasterPort, true, "host", 0},
        {"host:70000", kMasterPort, true, "host", 4464},
        {"host:-1", kMasterPort, true, "host", 65535},
        {"proxy.example", kProxyPort, true, "proxy.example", 11679},
        {"", kMasterPort, false, "", 11677},
        {":::", kMasterPort, false, "", 11677},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        // No case expects these values, which shows that both outputs are written even when there
        // is no host.
        std::string host = "stale";
        uint16_t port = 1;
        EXPECT_EQ(SplitAddress(item.text, item.defaultPort, host, port), item.hasHost);
        EXPECT_EQ(host, item.host);
        EXPECT_EQ(port, item.port);
    }
}

TEST_F(ServerListTest, MasterAddressComesFromTheFirstSlotWithTheName) {
    // The second Alpha does not directly follow the first, so the list does not end there and the
    // table holds both.
    Write(Record("Alpha", "alpha.example:1") + Record("Beta", "beta.example") + Record("Alpha", "late.example"));
    readServerList();
    struct Case {
        const char* selected;
        const char* address;
    };
    const Case cases[] = {
        {"Alpha", "alpha.example:1"},
        {"Beta", "beta.example"},
        {"beta", "beta"},                    // names match case-sensitively
        {"192.168.1.5:9", "192.168.1.5:9"},  // not a name: the text is the address
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.selected);
        Select(item.selected);
        EXPECT_EQ(FindMasterAddress(), item.address);
    }
}

TEST_F(ServerListTest, CutNameStillFindsItsServer) {
    const std::string cut(99, 'L');
    Write(Record(std::string(150, 'L'), "long.example") + Record("Beta", "beta.example"));
    readServerList();
    // The selection holds 99 characters while the table keeps all 150, so the lookup has to match
    // a stored name as the selection would cut it.
    Select(cut.c_str());
    EXPECT_EQ(FindMasterAddress(), "long.example");

    // A server whose name is exactly the selection is still the one meant.
    Write(Record(std::string(150, 'L'), "long.example") + Record(cut, "exact.example"));
    readServerList();
    // The selection is still the cut name. Slot 0 matches it when cut and slot 1 matches it
    // exactly; the exact match wins in spite of its later place.
    EXPECT_EQ(FindMasterAddress(), "exact.example");
}

TEST_F(ServerListTest, LongMasterAddressIsKeptWhole) {
    const std::string address = std::string(300, 'm') + ".example:7000";
    Write(Record("Alpha", address));
    readServerList();
    Select("Alpha");
    EXPECT_EQ(FindMasterAddress(), address);
}

TEST_F(ServerListTest, EmptyTableUsesTheStoredName) {
    Select("master.example:4000");
    EXPECT_EQ(FindMasterAddress(), "master.example:4000");
}

}  // namespace
