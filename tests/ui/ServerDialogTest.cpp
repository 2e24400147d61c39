/*
 * Plays a user against the modal server dialog and checks what its controls show and what it
 * leaves in PatchState and serverDialogState. The fixture writes the messages and the server list
 * and resets PatchState, then Show runs the dialog on the test's thread while a second thread acts
 * on it. Control texts are copied into the test's locals before Connect, because the controls are
 * gone when Show returns, and compared after it. Captured traces tell the player that an update
 * has begun, so they are emptied before an action whose updates are to be counted.
 */
#include "ui/ServerDialog.h"

#include "support/OwnWindow.h"
#include "support/CaseName.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DialogTestSupport.h"
#include "Installation.h"
#include "state/PatchState.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "ui/Resources.h"

namespace {

using uitest::ServerLines;
using uitest::WaitUntil;

// The records differ where the dialog could go wrong: Alpha has ports in both addresses, Beta in
// neither, and Gamma has an empty proxy, so choosing Gamma must clear the proxy address that Alpha
// left.
const std::vector<ServerLines> kServers = {
    {"Alpha", "alpha.example:11677", "proxy-a.example:8080", "Alpha is the oldest realm.", "Alpha forum",
     "http://alpha.example/"},
    {"Beta", "beta.example", "proxy-b.example", "Beta welcomes new players.", "Beta forum", "http://beta.example/"},
    {"Gamma", "gamma.example:2000", "", "Gamma is for veterans.", "Gamma news", "http://gamma.example/news"},
};

// The name must be in kServers, since the iterator is dereferenced without a test for end().
const ServerLines& Server(const std::string& name) {
    return *std::find_if(kServers.begin(), kServers.end(), [&](const ServerLines& s) { return s.name == name; });
}

// The running test's, read by the dialog's player threads too.
testsupport::TraceCapture* traces = nullptr;

size_t TraceCount() { return traces->Size(); }

// Callers rely on the capture being empty afterwards, so that a later TraceCount() counts new
// traces alone.
std::vector<std::string> TakeTraces() { return traces->Take(); }

// Called from the player's thread, this waits until the dialog's thread answers. Text beyond 599
// characters is cut, and the zeroed buffer makes a failed read an empty string.
std::string TextOf(HWND dialog, int id) {
    char text[600] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Keeps the order of the box, which ListTest needs for its first entry. A failed count is CB_ERR
// (-1), so the loop does not run and the list comes back empty.
std::vector<std::string> ListOf(HWND dialog) {
    std::vector<std::string> names;
    const auto count = SendDlgItemMessageA(dialog, IDC_SERVER_BOX, CB_GETCOUNT, 0, 0);
    for (LRESULT n = 0; n < count; ++n) {
        // CB_GETLBTEXT takes no buffer size, so names in these tests must stay under 600
        // characters.
        char name[600] = {};
        SendDlgItemMessageA(dialog, IDC_SERVER_BOX, CB_GETLBTEXT, n, reinterpret_cast<LPARAM>(name));
        names.emplace_back(name);
    }
    return names;
}

// The player's edits of the server box, reported as the box does.
void Notify(HWND dialog, WORD notification) {
    // The identifier goes in the low word and the notification in the high word. Being sent, not
    // posted, the message has been handled by the dialog procedure when this returns.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_SERVER_BOX, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SERVER_BOX)));
}

// The text is set before the notification so that the dialog's handler reads the new text.
void TypeServer(HWND dialog, const char* text) {
    SetDlgItemTextA(dialog, IDC_SERVER_BOX, text);
    Notify(dialog, CBN_EDITCHANGE);
}

// Every test starts from the same state: the three servers on disk, Alpha selected, no proxy and a
// free choice of server. Tests that need something else change it before calling Show.
class ServerDialogTest : public ::testing::Test {
protected:
    uitest::InstallationFolder installation;
    testsupport::TraceCapture capture;

    void SetUp() override {
        uitest::WriteAndOpenMessages();
        uitest::WriteServerList(kServers);
        std::memset(PatchState.serverTable, 0, sizeof PatchState.serverTable);
        std::strcpy(PatchState.selectedServer, "Alpha");
        PatchState.proxyAddress[0] = '\0';
        PatchState.useProxy = 0;
        PatchState.lockServerChoice = 0;
        // Must come before TakeTraces, which dereferences the pointer. Each test has its own
        // fixture object, so the pointer is set anew for each.
        traces = &capture;
        TakeTraces();
    }

    // Shows the dialog on this thread as the driver does, while `player` acts on another once the
    // dialog is up and its first update has run. The player ends it (Connect); should a failing
    // player not, Connect is pressed for it.
    static INT_PTR Show(const std::function<void(HWND)>& player) {
        // Without this, a trace left from earlier would satisfy the player's wait before the new
        // dialog had updated.
        TakeTraces();
        std::thread acting([&] {
            HWND dialog = nullptr;
            WaitUntil([&] {
                dialog = testsupport::FindOwnWindow("#32770", "Eldmark");
                // The window can be found before its first update has run, so its existence alone
                // is not enough; the trace shows that the update was reached.
                return dialog != nullptr && TraceCount() > 0;
            });
            player(dialog);
            if (IsWindow(dialog)) {
                PostMessageA(dialog, WM_COMMAND, IDOK, 0);
            }
        });
        // Blocks until the dialog ends, and meanwhile serves the messages that the player's thread
        // sends.
        const INT_PTR result =
            DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SERVER), nullptr, ServerDialogProc, 0);
        // Joined only after the dialog has ended: the player's sends need this thread to handle
        // them, so an earlier join would hang. After it, the test can read what the player stored.
        acting.join();
        return result;
    }

    // Control texts must be read before this call, since it ends the dialog.
    static void Connect(HWND dialog) { SendMessageA(dialog, WM_COMMAND, IDOK, 0); }
};

TEST_F(ServerDialogTest, OpeningShowsTheTextsAndTheChosenServer) {
    std::string label, note, description, caption, box;
    const INT_PTR result = Show([&](HWND dialog) {
        label = TextOf(dialog, IDC_SERVER_LABEL);
        note = TextOf(dialog, IDC_INTRO);
        description = TextOf(dialog, IDC_DESCRIPTION);
        caption = TextOf(dialog, IDC_LINK);
        box = TextOf(dialog, IDC_SERVER_BOX);
        Connect(dialog);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(label, uitest::kServerLabel);
    EXPECT_EQ(note, uitest::kServerNote);
    EXPECT_EQ(box, "Alpha");
    EXPECT_EQ(description, Server("Alpha").description);
    EXPECT_EQ(caption, Server("Alpha").linkCaption);
    EXPECT_EQ(serverDialogState.linkTarget, Server("Alpha").linkTarget);
    EXPECT_STREQ(PatchState.proxyAddress, "proxy-a.example:8080");
    EXPECT_STREQ(PatchState.selectedServer, "Alpha");
    // Show emptied the capture before opening, so the front entry is the first trace of this
    // dialog.
    EXPECT_EQ(TakeTraces().front(), "Msg ID 0 - 1\r\n");
}

// A control's rectangle in the dialog's client coordinates.
RECT PlaceOf(HWND dialog, HWND control) {
    // GetWindowRect gives screen coordinates. A null source window means the screen, and the count
    // 2 makes MapWindowPoints treat the RECT as its two corner points.
    RECT place;
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

TEST_F(ServerDialogTest, PictureFillsItsTemplateRectangleAndLeavesServerLabelAndConnectFree) {
    RECT picture = {}, expected = {}, label = {}, connect = {};
    SIZE bitmap = {};
    Show([&](HWND dialog) {
        HWND art = nullptr;
        // The picture is found by its static type bits, as its template entry has the identifier
        // -1 and so no number of its own to ask for.
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) art = child;
        }
        // A failure here leaves only the lambda, not the test. Show then presses Connect, and the
        // checks below run on the zeroed rectangles.
        ASSERT_NE(art, nullptr);
        picture = PlaceOf(dialog, art);
        // The SERVER_ART values are dialog units; MapDialogRect turns them into pixels for the
        // dialog's font, which makes them comparable with the measured rectangle.
        expected = {SERVER_ART_X, SERVER_ART_Y, SERVER_ART_X + SERVER_ART_WIDTH, SERVER_ART_Y + SERVER_ART_HEIGHT};
        MapDialogRect(dialog, &expected);
        BITMAP shown = {};
        GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(art, STM_GETIMAGE, IMAGE_BITMAP, 0)), sizeof shown, &shown);
        bitmap = {shown.bmWidth, shown.bmHeight};
        label = PlaceOf(dialog, GetDlgItem(dialog, IDC_SERVER_LABEL));
        connect = PlaceOf(dialog, GetDlgItem(dialog, IDOK));
        Connect(dialog);
    });
    EXPECT_EQ(picture.left, expected.left);
    EXPECT_EQ(picture.top, expected.top);
    EXPECT_EQ(picture.right, expected.right);
    EXPECT_EQ(picture.bottom, expected.bottom);
    // The bitmap itself must have the size of the rectangle, so a picture that is merely clipped
    // or padded by its control fails.
    EXPECT_EQ(bitmap.cx, expected.right - expected.left);
    EXPECT_EQ(bitmap.cy, expected.bottom - expected.top);
    RECT overlap;
    // Right and bottom edges are exclusive, so touching is allowed: a picture ending at 100 does
    // not intersect a label starting at 100.
    EXPECT_FALSE(IntersectRect(&overlap, &picture, &label))
        << "picture ends at " << picture.right << ", \"Server:\" starts at " << label.left;
    EXPECT_FALSE(IntersectRect(&overlap, &picture, &connect))
        << "picture ends at " << picture.right << ", Connect starts at " << connect.left;
}

struct ListedRecords {
    const char* name;
    int records;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ListedRecords& c, std::ostream* os) { *os << c.name; }

class ListTest : public ServerDialogTest, public ::testing::WithParamInterface<ListedRecords> {};

TEST_P(ListTest, HoldsEveryServerOnceAndAnEmptySelectionTakesTheFirstDrawn) {
    const int records = GetParam().records;
    std::vector<ServerLines> servers;
    for (int n = 0; n < records; ++n) {
        const std::string name = "Realm " + std::to_string(n);
        servers.push_back({name, name + ".example", "", "About " + name, "Site", "http://site/"});
    }
    // Replaces the fixture's three servers, and has to be done before Show so that the dialog
    // opens with this list.
    uitest::WriteServerList(servers);
    PatchState.selectedServer[0] = '\0';
    std::vector<std::string> list;
    std::string box;
    Show([&](HWND dialog) {
        list = ListOf(dialog);
        box = TextOf(dialog, IDC_SERVER_BOX);
        Connect(dialog);
    });
    ASSERT_EQ(list.size(), static_cast<size_t>(records));
    // Equal size and equal sets together rule out duplicates: for three records, a list of Realm
    // 0, Realm 1, Realm 1 has the right size but only two distinct names. The order is not
    // checked.
    std::set<std::string> distinct(list.begin(), list.end());
    std::set<std::string> expected;
    for (const ServerLines& s : servers) expected.insert(s.name);
    EXPECT_EQ(distinct, expected);
    // With no records front() would be undefined, and the expected selection is then the empty
    // string.
    const std::string first = records ? list.front() : "";
    EXPECT_EQ(box, first);
    EXPECT_EQ(PatchState.selectedServer, first);
}

INSTANTIATE_TEST_SUITE_P(ServerDialog, ListTest,
                         ::testing::Values(ListedRecords{"NoRecord", 0}, ListedRecords{"OneRecord", 1},
                                           ListedRecords{"ThreeRecords", 3}, ListedRecords{"TwoHundredRecords", 200}),
                         testsupport::CaseName());

TEST_F(ServerDialogTest, ChoosingFromTheListUpdatesTwiceAndShowsTheNewServer) {
    std::vector<std::string> updateTraces;
    std::string description, caption;
    Show([&](HWND dialog) {
        const std::vector<std::string> list = ListOf(dialog);
        // The position is looked up, since the tests assume no particular order in the box.
        const auto gamma = std::find(list.begin(), list.end(), "Gamma") - list.begin();
        TakeTraces();
        // CB_SETCURSEL does not send CBN_SELCHANGE by itself, so the notification is sent
        // separately below.
        SendDlgItemMessageA(dialog, IDC_SERVER_BOX, CB_SETCURSEL, gamma, 0);
        Notify(dialog, CBN_SELCHANGE);
        // One choice must cause two updates, and the second may come after Notify has returned.
        WaitUntil([] { return TraceCount() >= 2; });
        // The dialog's thread answers this once it takes messages again, so the handler that wrote
        // the second trace is not still halfway through setting the controls.
        SendMessageA(dialog, WM_NULL, 0, 0);
        updateTraces = TakeTraces();
        description = TextOf(dialog, IDC_DESCRIPTION);
        caption = TextOf(dialog, IDC_LINK);
        Connect(dialog);
    });
    EXPECT_EQ(updateTraces, (std::vector<std::string>{"Msg ID 1 - 1\r\n", "Msg ID 0 - 1\r\n"}));
    EXPECT_EQ(description, Server("Gamma").description);
    EXPECT_EQ(caption, Server("Gamma").linkCaption);
    EXPECT_EQ(serverDialogState.linkTarget, Server("Gamma").linkTarget);
    EXPECT_STREQ(PatchState.proxyAddress, "");
    EXPECT_STREQ(PatchState.selectedServer, "Gamma");
}

TEST_F(ServerDialogTest, TypedNameUpdatesLikeAChoiceAndOtherTextLeavesTheServerShown) {
    std::string descriptionAfterName, descriptionAfterOther, captionAfterOther;
    Show([&](HWND dialog) {
        TypeServer(dialog, "Beta");
        // Read without a wait, so the update for an edit must be complete when the notification
        // returns.
        descriptionAfterName = TextOf(dialog, IDC_DESCRIPTION);
        TypeServer(dialog, "beta");  // names match case-sensitively
        TypeServer(dialog, "10.0.0.7:11677");
        descriptionAfterOther = TextOf(dialog, IDC_DESCRIPTION);
        captionAfterOther = TextOf(dialog, IDC_LINK);
        Connect(dialog);
    });
    EXPECT_EQ(descriptionAfterName, Server("Beta").description);
    EXPECT_EQ(descriptionAfterOther, Server("Beta").description);
    EXPECT_EQ(captionAfterOther, Server("Beta").linkCaption);
    // Text that matches no server leaves link, description and proxy at Beta, while the selection
    // below still becomes the raw text.
    EXPECT_EQ(serverDialogState.linkTarget, Server("Beta").linkTarget);
    EXPECT_STREQ(PatchState.proxyAddress, "proxy-b.example");
    EXPECT_STREQ(PatchState.selectedServer, "10.0.0.7:11677");  // any typed text is a choice
}

TEST_F(ServerDialogTest, NameLongerThanTheBoxStillShowsItsServer) {
    // The name has 150 characters but the update reads 99, so comparing the read text with the
    // whole name would never match; the dialog has to find the server from the cut text.
    std::vector<ServerLines> servers = kServers;
    servers.push_back({std::string(150, 'L'), "long.example", "proxy-l.example", "The long realm.", "Long forum",
                       "http://long.example/"});
    uitest::WriteServerList(servers);
    std::string description, caption;
    Show([&](HWND dialog) {
        TypeServer(dialog, servers.back().name.c_str());  // the box's update reads 99 characters of it
        description = TextOf(dialog, IDC_DESCRIPTION);
        caption = TextOf(dialog, IDC_LINK);
        Connect(dialog);
    });
    EXPECT_EQ(description, "The long realm.");
    EXPECT_EQ(caption, "Long forum");
    EXPECT_EQ(serverDialogState.linkTarget, "http://long.example/");
    EXPECT_STREQ(PatchState.proxyAddress, "proxy-l.example");
}

TEST_F(ServerDialogTest, ConnectKeepsAtMost99CharactersOfTheBoxAndEnterIsConnect) {
    const std::string longText(150, 'x');
    const INT_PTR result = Show([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_SERVER_BOX, longText.c_str());
        HWND edit = FindWindowExA(GetDlgItem(dialog, IDC_SERVER_BOX), nullptr, "Edit", nullptr);
        // Posted, because the dialog loop turns Enter into IDOK only for messages it takes from
        // the queue; a sent key would go straight to the edit control.
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
        // Gives Enter time to close the dialog before Show would press Connect in its place.
        WaitUntil([&] { return !IsWindow(dialog); });
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(PatchState.selectedServer), longText.substr(0, 99));
}

struct ProxySetting {
    const char* name;
    int useProxy;
    int lock;
};
void PrintTo(const ProxySetting& c, std::ostream* os) { *os << c.name; }

class ProxyBoxTest : public ServerDialogTest, public ::testing::WithParamInterface<ProxySetting> {};

TEST_P(ProxyBoxTest, ShowsTheSettingAndTheServerBoxFollowsTheLock) {
    const ProxySetting& c = GetParam();
    PatchState.useProxy = c.useProxy;
    PatchState.lockServerChoice = c.lock;
    // The proxy flag and the shown setting start at values that the checks below refuse in every
    // case, so a player that never ran cannot pass.
    UINT checked = 0;
    BOOL proxyEnabled = TRUE, boxEnabled = FALSE;
    int settingShown = -1;
    Show([&](HWND dialog) {
        checked = IsDlgButtonChecked(dialog, IDC_PROXY);
        proxyEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_PROXY));
        boxEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_SERVER_BOX));
        // Read while the dialog is open, to tell a setting changed by opening from one changed by
        // Connect.
        settingShown = PatchState.useProxy;
        Connect(dialog);
    });
    EXPECT_EQ(checked, c.useProxy ? static_cast<UINT>(BST_CHECKED) : static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(settingShown, c.useProxy);
    EXPECT_EQ(PatchState.useProxy, c.useProxy);
    // The proxy box is disabled in all four cases; the lock affects only the server box.
    EXPECT_FALSE(proxyEnabled);
    EXPECT_EQ(boxEnabled, c.lock ? FALSE : TRUE);
}

INSTANTIATE_TEST_SUITE_P(ServerDialog, ProxyBoxTest,
                         ::testing::Values(ProxySetting{"DirectChoiceFree", 0, 0},
                                           ProxySetting{"ProxyChoiceFree", 1, 0},
                                           ProxySetting{"DirectChoiceLocked", 0, 1},
                                           ProxySetting{"ProxyChoiceLocked", 1, 1}),
                         testsupport::CaseName());

TEST_F(ServerDialogTest, ProxyBoxClickInvertsTheSetting) {
    Show([](HWND dialog) {
        // The box is disabled, so the click is delivered as its notification. SetUp left the
        // setting at 0, hence the 1 expected below.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_PROXY, BN_CLICKED), 0);
        Connect(dialog);
    });
    EXPECT_EQ(PatchState.useProxy, 1);
}

TEST_F(ServerDialogTest, MissingServerListLeavesTheListEmptyAndTheSelectionAsItWas) {
    uitest::RemoveServerList();
    std::strcpy(PatchState.selectedServer, "Somewhere");
    // Starts at a count that the check refuses, so an unset value cannot look like an empty list.
    size_t listed = 99;
    std::string description;
    Show([&](HWND dialog) {
        listed = ListOf(dialog).size();
        description = TextOf(dialog, IDC_DESCRIPTION);
        Connect(dialog);
    });
    EXPECT_EQ(listed, 0u);
    EXPECT_STREQ(PatchState.selectedServer, "Somewhere");
}

TEST_F(ServerDialogTest, CancelAndEscapeEndTheProcessWith234) {
    for (bool escape : {false, true}) {
        // The statement runs in a child process, so the exit with 234 does not end the test
        // program.
        EXPECT_EXIT(
            {
                Show([escape](HWND dialog) {
                    if (escape) {
                        PostMessageA(GetDlgItem(dialog, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
                    } else {
                        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                    }
                    // Keeps the player from returning, after which Show would press Connect. If
                    // the process has not exited by then, the dialog ends normally and the death
                    // test fails.
                    platform::SleepMs(20000);
                });
            },
            ::testing::ExitedWithCode(234), "")
            << (escape ? "Escape" : "Cancel");
    }
}

}  // namespace
