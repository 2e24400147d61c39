// DownloadThread against scripted loopback patch servers, with the patch loop's part played by
// the fixture: connect, start the thread, wait for the answer, send the version.
#include "download/LoopbackPeer.h"
#include "Workspace.h"
#include "support/CaseName.h"
#include "support/QueueDrain.h"
#include "support/WaitUntil.h"

#include "download/win32/DownloadThread.h"
#include "download/ReplyCodec.h"
#include "download/win32/PatchLink.h"
#include "texts/MessageTable.h"
#include "state/PatchState.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "transport/CriticalLock.h"
#include "ui/ProgressDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

using namespace download;

namespace {

constexpr uint32_t kInstalled = 100;
constexpr uint32_t kTarget = 101;
constexpr uint32_t kSize = 3000;

std::vector<unsigned char> Pattern(std::size_t count, unsigned seed = 1) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 31 + seed * 7 + i / 251);
    return bytes;
}

std::vector<unsigned char> Number(uint32_t value) {
    std::vector<unsigned char> bytes(4);
    PutUint32(bytes.data(), value);
    return bytes;
}

std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::atomic<uint64_t> freeBytes{~0ull};
bool TestFreeSpace(uint64_t& bytes) {
    bytes = freeBytes;
    return true;
}
// Read by every thread the tests start, so it lives as long as the process.
DownloadSettings settings{TestFreeSpace, download::kStallLimitMs, &progressDialogView};

struct QueuedServer {
    uint16_t port;
    std::string host;
    bool operator==(const QueuedServer& other) const { return port == other.port && host == other.host; }
};

std::vector<QueuedServer> TakeQueue() {
    std::vector<QueuedServer> servers;
    CriticalLockGuard guard(PatchState.patchServersLock);
    for (PatchServer* server : testsupport::Drain<PatchServer>(PatchState.patchServers))
        servers.push_back({server->port, server->host});
    return servers;
}

class DownloadThreadTest : public ::testing::Test {
protected:
    Workspace workspace;

    void SetUp() override {
        PatchState.downloadThreadActive = 0;
        PatchState.streamPhase = 1;
        PatchState.downloadDone = 0;
        PatchState.serverAnswered = 0;
        PatchState.downloadFailed = 0;
        PatchState.patchReady = 0;
        PatchState.patchTargetVersion = 0;
        PatchState.localVersion = 0;
        PatchState.patchFileSize = 0;
        PatchState.bytesReceived = 0;
        PatchState.patchFileName = nullptr;
        progressDialogView.Attach(nullptr);
        PatchState.lastRepaintTick = 0;
        TakeQueue();
        freeBytes = ~0ull;
    }

    void TearDown() override {
        if (thread_ != nullptr) {
            AbandonDownload(30000);
            platform::WaitThread(thread_, 30000);
            platform::ReleaseThread(thread_);
        }
        patchLink.Disconnect();
        settings.stallLimitMs = download::kStallLimitMs;
        TakeQueue();
        DeleteFileA("Patch.Own");
    }

    // The patch loop's steps B3 to B7 for one download.
    void Start(uint16_t port) {
        ASSERT_TRUE(ConnectLink(patchLink, port));
        PatchState.streamPhase = 1;
        thread_ = platform::StartThread(DownloadThread, &settings);
        ASSERT_NE(thread_, nullptr);
        ASSERT_TRUE(testsupport::WaitUntil([] { return PatchState.serverAnswered || PatchState.downloadDone; }));
        if (PatchState.serverAnswered && !PatchState.downloadFailed) {
            std::vector<unsigned char> version = Number(kInstalled);
            SendToPatchServer(version.data(), 4);
        }
    }

    // `endTaken`: AbandonDownload has already taken the thread's end signal.
    bool ThreadEnds(bool endTaken = false) {
        bool signalled = endTaken || WaitForDownloadEnd(30000);
        bool ended = signalled && platform::WaitThread(thread_, 30000);
        platform::ReleaseThread(thread_);
        thread_ = nullptr;
        return ended && PatchState.downloadThreadActive == 0;
    }

    // The patcher closes its side so that the peer's script can end.
    void Finish(LoopbackPeer& peer) {
        patchLink.Disconnect();
        peer.Join();
    }

    platform::Thread* thread_ = nullptr;
};

std::vector<PeerStep> ServeFile(const std::string& name, uint32_t offset, const std::vector<unsigned char>& file,
                                std::size_t piece = 700) {
    std::vector<PeerStep> steps = {SendBytes({1}), ReceiveBytes(4), SendBytes(EncodeFileHeader({kTarget, kSize, name})),
                                   ReceiveBytes(4)};
    if (offset < file.size()) SendInPieces(steps, {file.begin() + offset, file.end()}, piece);
    steps.push_back(HoldUntilClosed());
    return steps;
}

// The record of the downloads this patcher began, as a run that ended in the middle leaves it.
void RecordDownloads(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += std::to_string(kTarget) + " " + std::to_string(kSize) + " " + name + "\r\n";
    Workspace::WriteFile("Patch.Own", {text.begin(), text.end()});
}

// What is on disk before the header arrives decides the resume offset and what is fetched.
struct LocalFile {
    const char* name;
    std::string file;
    std::vector<unsigned char> local;
    bool hasLocal;
    uint32_t offset;
};
void PrintTo(const LocalFile& c, std::ostream* os) { *os << c.name; }

std::vector<LocalFile> LocalFiles() {
    const std::vector<unsigned char> file = Pattern(kSize);
    const std::vector<unsigned char> garbage = Pattern(1000, 9);
    return {
        {"Resumed", "a.rtp", {file.begin(), file.begin() + 1000}, true, 1000},
        {"AlwaysFetchedWhole", "b.T", garbage, true, 0},
        {"OtherEndingFetchedWhole", "c.x", garbage, true, 0},
        {"AlreadyCompleteTakesNoData", "d.rtp", file, true, kSize},
        {"OneByteChunkIsData", "e.rtp", {file.begin(), file.end() - 1}, true, kSize - 1},
        {"LongerThanAnnouncedIsNoPrefix", "f.rtp", Pattern(3500, 5), true, 0},
        {"NoLocalFile", "g.rtp", {}, false, 0},
    };
}

class LocalFileTest : public DownloadThreadTest, public ::testing::WithParamInterface<LocalFile> {};

TEST_P(LocalFileTest, ResumesOrFetchesAnewByTheLocalFileAndTheName) {
    const LocalFile& c = GetParam();
    const std::vector<unsigned char> file = Pattern(kSize);
    RecordDownloads({"a.rtp", "d.rtp", "e.rtp", "f.rtp"});
    if (c.hasLocal) Workspace::WriteFile(c.file, c.local);
    LoopbackPeer peer(ServeFile(c.file, c.offset, file));
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(peer.Received(), Join(Number(kInstalled), Number(c.offset)));
    std::vector<unsigned char> stored;
    ASSERT_TRUE(Workspace::ReadFile(c.file, stored));
    EXPECT_EQ(stored, file);
    EXPECT_EQ(PatchState.patchReady, 1);
    EXPECT_EQ(PatchState.downloadDone, 1);
    EXPECT_EQ(PatchState.bytesReceived, kSize);
    EXPECT_EQ(PatchState.patchFileSize, kSize);
    EXPECT_STREQ(PatchState.patchFileName, c.file.c_str());
    EXPECT_EQ(PatchState.patchTargetVersion, kTarget);
    EXPECT_EQ(PatchState.localVersion, kTarget);
    EXPECT_EQ(PatchState.downloadFailed, 0);
    std::vector<unsigned char> record;
    ASSERT_TRUE(Workspace::ReadFile("Patch.Own", record));
    EXPECT_NE(std::string(record.begin(), record.end()).find("101 3000 " + c.file + "\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DownloadThread, LocalFileTest, ::testing::ValuesIn(LocalFiles()), testsupport::CaseName());

// Every reason fails over: the server named nothing that can be fetched from it.
struct Refusal {
    const char* name;
    bool insteadOfGoAhead;
    uint8_t reason;
    const char* reasonTrace;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public DownloadThreadTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, QueuesItsServersInOrderBeforeRaisingTheFlags) {
    const Refusal& c = GetParam();
    {
        CriticalLockGuard guard(PatchState.patchServersLock);
        static char left[] = "left.example";
        PatchState.patchServers.Push(new PatchServer{11, left});
    }
    PatchState.localVersion = 55;
    std::vector<unsigned char> refusal = EncodeRefusal({c.reason, {{11680, "one.example"}, {80, "127.0.0.2"}}});
    std::vector<PeerStep> steps;
    if (!c.insteadOfGoAhead) steps = {SendBytes({1}), ReceiveBytes(4)};
    steps.push_back(SendBytes(refusal));
    steps.push_back(HoldUntilClosed());
    LoopbackPeer peer(steps);
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(PatchState.downloadDone, 1);
    EXPECT_EQ(PatchState.serverAnswered, 1);
    EXPECT_EQ(PatchState.downloadFailed, 1);
    EXPECT_EQ(PatchState.patchReady, 0);
    EXPECT_EQ(PatchState.patchTargetVersion, 0u);
    EXPECT_EQ(PatchState.localVersion, 0u);
    const std::vector<QueuedServer> expected = {{11, "left.example"}, {11680, "one.example"}, {80, "127.0.0.2"}};
    EXPECT_EQ(TakeQueue(), expected);
    // Nothing is sent back; before the go-ahead not even the version.
    EXPECT_EQ(peer.Received().size(), c.insteadOfGoAhead ? 0u : 4u);
    EXPECT_TRUE(Workspace::Traced("Yeah un Erreuur!\r\n"));
    EXPECT_TRUE(Workspace::Traced(c.reasonTrace));
    EXPECT_TRUE(Workspace::Files().empty());
}

INSTANTIATE_TEST_SUITE_P(DownloadThread, RefusalTest,
                         ::testing::Values(Refusal{"NotUpToDate", true, kNotUpToDate, "Server is not up to date!\r\n"},
                                           Refusal{"NotUpToDateAfterTheGoAhead", false, kNotUpToDate,
                                                   "Server is not up to date!\r\n"},
                                           Refusal{"FullBeforeTheGoAhead", true, kServerFull, "Server Full!\r\n"},
                                           Refusal{"NoValidPatch", false, kNoValidPatch, "No valid patch!\r\n"},
                                           Refusal{"NoReason", false, 9, "Yeah un Erreuur!\r\n"}),
                         testsupport::CaseName());

struct NotBareName {
    const char* name;
    const char* file;
};
void PrintTo(const NotBareName& c, std::ostream* os) { *os << c.name; }

class NotBareNameTest : public DownloadThreadTest, public ::testing::WithParamInterface<NotBareName> {};

TEST_P(NotBareNameTest, CreatesNoFileAndSendsNoOffset) {
    CreateDirectoryA("sub", nullptr);
    LoopbackPeer peer({SendBytes({1}), ReceiveBytes(4), SendBytes(EncodeFileHeader({kTarget, kSize, GetParam().file})),
                       HoldUntilClosed()});
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(peer.Received(), Number(kInstalled));
    EXPECT_EQ(PatchState.downloadDone, 1);
    EXPECT_EQ(PatchState.downloadFailed, 1);
    EXPECT_EQ(PatchState.patchReady, 0);
    EXPECT_EQ(PatchState.patchFileName, nullptr);
    EXPECT_EQ(Workspace::Files(), std::vector<std::string>{"sub"});
    EXPECT_FALSE(Workspace::Exists("sub\\x.rtp"));
    char parent[MAX_PATH];
    GetFullPathNameA("..\\x.rtp", MAX_PATH, parent, nullptr);
    EXPECT_FALSE(Workspace::Exists(parent));
}

INSTANTIATE_TEST_SUITE_P(DownloadThread, NotBareNameTest,
                         ::testing::Values(NotBareName{"InASubfolder", "sub\\x.rtp"},
                                           NotBareName{"InTheParent", "../x.rtp"}, NotBareName{"OnADrive", "C:x.rtp"},
                                           NotBareName{"TheParent", ".."}),
                         testsupport::CaseName());

TEST_F(DownloadThreadTest, FreeSpaceOfExactlyOneAndAHalfTimesTheFileIsEnough) {
    freeBytes = RequiredFreeBytes(kSize);
    const std::vector<unsigned char> file = Pattern(kSize);
    LoopbackPeer peer(ServeFile("a.rtp", 0, file));
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(PatchState.patchReady, 1);
}

// The dialog opens only after the version is sent, so the reply may come first: the text waits
// for it.
TEST_F(DownloadThreadTest, OneByteTooLittleFreeSpaceShowsMessage183AndStandsStill) {
    freeBytes = RequiredFreeBytes(kSize) - 1;
    LoopbackPeer peer(ServeFile("a.rtp", 0, Pattern(kSize)));
    Start(peer.Port());
    ASSERT_TRUE(testsupport::WaitUntil([] { return PatchState.patchFileSize == kSize; }));
    ProgressStandIn dialog;
    progressDialogView.Attach(dialog.Window());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dialog.Status() == "Message 183"; }));
    EXPECT_EQ(PatchState.downloadThreadActive, 1);
    EXPECT_EQ(PatchState.streamPhase, 1);
    EXPECT_EQ(PatchState.downloadDone, 0);
    // Only the player's postpone ends a standstill; here the loop's give-up plays that part.
    ASSERT_TRUE(AbandonDownload(30000));
    ASSERT_TRUE(ThreadEnds(true));
    Finish(peer);
    EXPECT_EQ(peer.Received(), Number(kInstalled));
    EXPECT_EQ(PatchState.patchReady, 0);
    EXPECT_TRUE(Workspace::Files().empty());
    progressDialogView.Attach(nullptr);
}

TEST_F(DownloadThreadTest, ASecondThreadEndsAtOnceAndChangesNothing) {
    PatchState.downloadThreadActive = 1;
    PatchState.localVersion = 42;
    EXPECT_EQ(DownloadThread(nullptr), 0u);
    EXPECT_EQ(PatchState.downloadThreadActive, 1);
    EXPECT_EQ(PatchState.localVersion, 42u);
    EXPECT_EQ(PatchState.downloadDone, 0);
    EXPECT_EQ(Workspace::Traces(), std::vector<std::string>{"Init Func\r\n"});
    PatchState.downloadThreadActive = 0;
}

// TCP may deliver the pieces together or apart; either way the reply is read whole.
TEST_F(DownloadThreadTest, AReplyArrivingInPiecesIsGatheredBeforeItIsRead) {
    const std::vector<unsigned char> file = Pattern(kSize);
    std::vector<PeerStep> steps = {SendBytes({1}), ReceiveBytes(4)};
    for (const PeerStep& piece : [] {
             std::vector<PeerStep> pieces;
             SendInPieces(pieces, EncodeFileHeader({kTarget, kSize, "pieces.rtp"}), 3);
             return pieces;
         }()) {
        steps.push_back(piece);
        steps.push_back(PauseMs(20));
    }
    steps.push_back(ReceiveBytes(4));
    SendInPieces(steps, file, 1000);
    steps.push_back(HoldUntilClosed());
    LoopbackPeer peer(steps);
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    std::vector<unsigned char> stored;
    ASSERT_TRUE(Workspace::ReadFile("pieces.rtp", stored));
    EXPECT_EQ(stored, file);
    EXPECT_EQ(PatchState.patchReady, 1);
}

TEST_F(DownloadThreadTest, AReplyLongerThanOneReceiveBufferEndsTheDownloadWithoutAFile) {
    PatchState.localVersion = 77;
    // The name length says 2491 bytes: 10 + 2491 can never fit the 2500-byte buffer.
    LoopbackPeer peer(
        {SendBytes({1}), ReceiveBytes(4), SendBytes({0, 0, 0, 101, 0, 0, 0x0B, 0xB8, 0x09, 0xBB}), HoldUntilClosed()});
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(peer.Received(), Number(kInstalled));
    EXPECT_EQ(PatchState.downloadDone, 1);
    EXPECT_EQ(PatchState.downloadFailed, 1);
    EXPECT_EQ(PatchState.patchReady, 0);
    EXPECT_EQ(PatchState.localVersion, 77u);
    EXPECT_TRUE(Workspace::Traced("Malformed reply!\r\n"));
}

TEST_F(DownloadThreadTest, BytesPastTheAnnouncedSizeAreNotWritten) {
    std::vector<unsigned char> file = Pattern(kSize);
    LoopbackPeer peer(ServeFile("a.rtp", 0, Join(file, Pattern(500, 3))));
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    std::vector<unsigned char> stored;
    ASSERT_TRUE(Workspace::ReadFile("a.rtp", stored));
    EXPECT_EQ(stored, file);
    EXPECT_EQ(PatchState.bytesReceived, kSize);
}

// For a death test: one download against `steps`, the box that ends the process reported and closed.
void RunUntilTheErrorBoxEndsIt(const std::vector<PeerStep>& steps, DownloadSettings* started = &settings) {
    LoopbackPeer peer(steps);
    ASSERT_TRUE(ConnectLink(patchLink, peer.Port()));
    PatchState.streamPhase = 1;
    platform::StartThread(DownloadThread, started);
    ASSERT_TRUE(testsupport::WaitUntil([] { return PatchState.serverAnswered.load() != 0; }));
    std::vector<unsigned char> version = Number(kInstalled);
    SendToPatchServer(version.data(), 4);
    ErrorBoxWatcher watcher(true);
    watcher.Wait();
    Sleep(30000);
}

// A folder of the name stands for a file that cannot be opened: recorded as ours, so it would be
// resumed, yet no file opens.
void DownloadIntoAFolder(DownloadSettings* started = &settings) {
    CreateDirectoryA("taken.rtp", nullptr);
    RecordDownloads({"taken.rtp"});
    RunUntilTheErrorBoxEndsIt(ServeFile("taken.rtp", 0, Pattern(kSize)), started);
}

TEST_F(DownloadThreadTest, AFileThatCannotBeOpenedIsNamedAndEndsTheRunWith234) {
    EXPECT_EXIT(DownloadIntoAFolder(), ::testing::ExitedWithCode(234), "error box: Message 196");
    RemoveDirectoryA("taken.rtp");
}

// A thread started without a view of its own tells the player as the patch loop's thread does.
DownloadSettings viewless{TestFreeSpace, download::kStallLimitMs, nullptr};

TEST_F(DownloadThreadTest, WithoutAViewOfItsOwnTheThreadStillShowsTheErrorBox) {
    EXPECT_EXIT(DownloadIntoAFolder(&viewless), ::testing::ExitedWithCode(234), "error box: Message 196");
    RemoveDirectoryA("taken.rtp");
}

// Older installations have no text 196: the built-in one names the file with its folder.
TEST_F(DownloadThreadTest, WithoutText196TheBuiltInTextNamesTheFile) {
    Workspace::WriteFile("Language.Txt", {'x', '\r', '\n'});
    messageTable.close();
    messageTable.open();
    EXPECT_EXIT(DownloadIntoAFolder(), ::testing::ExitedWithCode(234),
                "error box: The patch file .*taken.rtp could not be written");
    RemoveDirectoryA("taken.rtp");
}

// The death test's own process writes into `folder`, where the test then looks.
void StallAfter(std::size_t bytes, const std::string& folder) {
    SetCurrentDirectoryA(folder.c_str());
    settings.stallLimitMs = 300;
    const std::vector<unsigned char> file = Pattern(kSize);
    std::vector<PeerStep> steps = {SendBytes({1}),
                                   ReceiveBytes(4),
                                   SendBytes(EncodeFileHeader({kTarget, kSize, "stall.rtp"})),
                                   ReceiveBytes(4),
                                   SendBytes({file.begin(), file.begin() + bytes}),
                                   HoldUntilClosed()};
    RunUntilTheErrorBoxEndsIt(steps);
}

TEST_F(DownloadThreadTest, ATransferThatStallsEndsLikeALostConnectionAndKeepsItsPrefix) {
    // A name both processes know: the test body runs again in the death test's process.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "elk-dl-stalled";
    CreateDirectoryA(folder.c_str(), nullptr);
    EXPECT_EXIT(StallAfter(1200, folder), ::testing::ExitedWithCode(233), "error box: Message 85");
    std::vector<unsigned char> stored;
    EXPECT_TRUE(Workspace::ReadFile(folder + "\\stall.rtp", stored));
    const std::vector<unsigned char> file = Pattern(kSize);
    EXPECT_EQ(stored, std::vector<unsigned char>(file.begin(), file.begin() + 1200));
    for (const char* name : {"\\stall.rtp", "\\Patch.Own"}) DeleteFileA((folder + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

// Whatever the name, a file that is there and is not this patcher's download is left as it was,
// and nothing is sent: the patch loop fails over.
struct ForeignFile {
    const char* name;
    const char* file;
};
void PrintTo(const ForeignFile& c, std::ostream* os) { *os << c.name; }

class ForeignFileTest : public DownloadThreadTest, public ::testing::WithParamInterface<ForeignFile> {};

TEST_P(ForeignFileTest, IsLeftAlone) {
    const char* name = GetParam().file;
    const std::vector<unsigned char> before = Pattern(500, 4);
    Workspace::WriteFile("Security.Chk", {'G', 'a', 'm', 'e',  '.',  'E', 'X', 'E', '\r', '\n',
                                          '5', '0', '0', '\r', '\n', 'E', 'N', 'D', '\r', '\n'});
    Workspace::WriteFile(name, before);
    LoopbackPeer peer(
        {SendBytes({1}), ReceiveBytes(4), SendBytes(EncodeFileHeader({kTarget, 0, name})), HoldUntilClosed()});
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(peer.Received(), Number(kInstalled));
    EXPECT_EQ(PatchState.downloadFailed, 1);
    EXPECT_EQ(PatchState.serverAnswered, 1);
    EXPECT_EQ(PatchState.patchReady, 0);
    std::vector<unsigned char> after;
    ASSERT_TRUE(Workspace::ReadFile(name, after));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(Workspace::Exists("Patch.Own"));
}

INSTANTIATE_TEST_SUITE_P(
    DownloadThread, ForeignFileTest,
    ::testing::Values(ForeignFile{"GameProgram", "Game.EXE"}, ForeignFile{"ForeignPatch", "Foreign.rtp"},
                      ForeignFile{"ForeignProgram", "Foreign.exe"}, ForeignFile{"PatchLibrary", "PATCHW32.dll"},
                      ForeignFile{"Publishers", "Publishers.Txt"}, ForeignFile{"OperatorKey", "Operator.Key"},
                      ForeignFile{"VersionFile", "Version.Txt"}, ForeignFile{"ReversePatch", "2to1.rtp"},
                      ForeignFile{"Journal", "Patch.Jnl"}),
    testsupport::CaseName());

// The dialog closes only when it paints with downloadDone set; in between the thread asks for
// a paint at most every 250 ms.
// Another name of a protected file (here a hard link, as a short name would be) is that file.
TEST_F(DownloadThreadTest, APlainFileThatIsAnotherNameOfAProtectedOneIsLeftAlone) {
    const std::vector<unsigned char> trusted = {'H', 'a', 'l', 'v', 'o', 'r', 'a', 'n', '\r', '\n'};
    Workspace::WriteFile("Publishers.Txt", trusted);
    ASSERT_TRUE(CreateHardLinkA("Other.Txt", "Publishers.Txt", nullptr));
    LoopbackPeer peer({SendBytes({1}), ReceiveBytes(4), SendBytes(EncodeFileHeader({kTarget, 4, "other.txt"})),
                       ReceiveBytes(4), SendBytes({'e', 'v', 'i', 'l'}), HoldUntilClosed()});
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    Finish(peer);
    EXPECT_EQ(peer.Received(), Number(kInstalled));
    EXPECT_EQ(PatchState.downloadFailed, 1);
    std::vector<unsigned char> after;
    ASSERT_TRUE(Workspace::ReadFile("Publishers.Txt", after));
    EXPECT_EQ(after, trusted);
    DeleteFileA("Other.Txt");
    DeleteFileA("Publishers.Txt");
}

TEST_F(DownloadThreadTest, TheProgressWindowRepaintsAtCompletionAndAtMostEvery250Ms) {
    ProgressStandIn dialog;
    progressDialogView.Attach(dialog.Window());
    const uint32_t size = 60000;
    const std::vector<unsigned char> file = Pattern(size);
    std::vector<PeerStep> steps = {SendBytes({1}), ReceiveBytes(4),
                                   SendBytes(EncodeFileHeader({kTarget, size, "big.rtp"})), ReceiveBytes(4)};
    SendInPieces(steps, file, 1000);
    steps.push_back(HoldUntilClosed());
    LoopbackPeer peer(steps);
    uint32_t start = platform::Ticks();
    Start(peer.Port());
    ASSERT_TRUE(ThreadEnds());
    uint32_t elapsed = platform::Ticks() - start;
    Finish(peer);
    EXPECT_TRUE(dialog.PaintedAfterDone());
    // One at the first chunk, then one per 250 ms at most, and one at completion.
    EXPECT_GE(dialog.Paints(), 2);
    EXPECT_LE(dialog.Paints(), static_cast<int>(elapsed / 250) + 2);
    progressDialogView.Attach(nullptr);
}

TEST_F(DownloadThreadTest, AbandoningASilentServerEndsTheThreadQuietly) {
    LoopbackPeer peer({HoldUntilClosed()});
    ASSERT_TRUE(ConnectLink(patchLink, peer.Port()));
    thread_ = platform::StartThread(DownloadThread, &settings);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return peer.Accepted() && PatchState.downloadThreadActive == 1; }));
    ASSERT_TRUE(AbandonDownload(30000));
    ASSERT_TRUE(ThreadEnds(true));
    peer.Join();
    EXPECT_EQ(PatchState.serverAnswered, 0);
    EXPECT_EQ(PatchState.downloadDone, 0);
    EXPECT_EQ(PatchState.downloadFailed, 0);
    EXPECT_FALSE(Workspace::Traced("Error 2\r\n"));
    EXPECT_FALSE(Workspace::Traced("Error 1\r\n"));
}

}  // namespace
