/*
 * Checks how a stored server selection becomes a master address and a proxy. Each test writes a
 * ServerList.Txt into a temporary folder or leaves it out, sets the global PatchState as a launch
 * would, and calls TakeStoredChoice. FindMasterAddress and PatchState.proxyAddress then show the
 * result. The order matters: the selection must be in place before TakeStoredChoice, and the
 * address is asked for after it.
 */
#include "driver/StoredChoice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/PatchState.h"
#include "state/ServerList.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// A record is always six lines. An empty proxy still leaves its blank line, so the fields behind
// it keep their places.
std::string Record(const std::string& name, const std::string& master, const std::string& proxy) {
    return name + "\r\n" + master + "\r\n" + proxy + "\r\nAbout " + name + "\r\nHome\r\nhttp://example/\r\n";
}

// A start with the hidden word: the table is as the launch left it (empty, or filled by the
// first-start pick), the selection is what the settings stored.
class StoredChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { folder_.Enter(); }

    static void Start(const char* stored) {
        // Table and proxy are cleared so that one case cannot pass on what the case before it
        // resolved.
        std::memset(PatchState.serverTable, 0, sizeof PatchState.serverTable);
        std::memset(PatchState.proxyAddress, 0, sizeof PatchState.proxyAddress);
        std::snprintf(PatchState.selectedServer, sizeof PatchState.selectedServer, "%s", stored);
    }

    TempFolder folder_;
};

TEST_F(StoredChoiceTest, StoredNameResolvesAsAfterTheDialog) {
    // Longer than a stored selection can be: the last case stores only 99 of the 150 letters and
    // must still find this record. Alpha appears twice in the list, and the first record is
    // expected to win.
    const std::string longName(150, 'L');
    const std::string list = Record("Alpha", "alpha.example:7000", "proxy.alpha:8080") +
                             Record("Beta", "beta.example", "") + Record("Alpha", "late.example", "late.proxy") +
                             Record(longName, "long.example", "long.proxy");
    struct Case {
        const char* title;
        std::string stored;
        const char* master;  // FindMasterAddress on the pass
        const char* proxy;   // PatchState.proxyAddress
    };
    const std::vector<Case> cases = {
        {"first record", "Alpha", "alpha.example:7000", "proxy.alpha:8080"},
        {"record without a proxy", "Beta", "beta.example", ""},
        {"names match case-sensitively", "alpha", "alpha", ""},
        {"an address a launcher stored", "10.0.0.9:5", "10.0.0.9:5", ""},
        {"a name cut to the selection", std::string(99, 'L'), "long.example", "long.proxy"},
    };
    folder_.Write("ServerList.Txt", list);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        Start(item.stored.c_str());
        TakeStoredChoice();
        EXPECT_EQ(FindMasterAddress(), item.master);
        EXPECT_STREQ(PatchState.proxyAddress, item.proxy);
    }
}

// A first start with the hidden word: the pick is what the settings would have stored.
TEST_F(StoredChoiceTest, FirstStartPickResolvesLikeAStoredName) {
    folder_.Write("ServerList.Txt", Record("Alpha", "alpha.example:7000", "proxy.alpha:8080"));
    Start("Not Found");
    // With a single record in the list the random pick has only one possible result. It must
    // replace "Not Found" before the choice is taken.
    pickRandomServer();
    TakeStoredChoice();
    EXPECT_STREQ(PatchState.selectedServer, "Alpha");
    EXPECT_EQ(FindMasterAddress(), "alpha.example:7000");
    EXPECT_STREQ(PatchState.proxyAddress, "proxy.alpha:8080");
}

TEST_F(StoredChoiceTest, WithoutAListTheStoredTextIsTheAddress) {
    Start("Alpha");
    TakeStoredChoice();
    EXPECT_EQ(FindMasterAddress(), "Alpha");
    EXPECT_STREQ(PatchState.proxyAddress, "");
}

}  // namespace
