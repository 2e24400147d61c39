// The stream protocol on the patcher's side, on virtual time with an in-memory installation: what
// each reply leads to, which bytes go back to the server, what is written where, and which flags
// the patch loop then sees.
#include "download/DownloadSession.h"

#include "download/ReplyCodec.h"
#include "download/FakeInstallation.h"
#include "download/RunTexts.h"
#include "platform/Trace.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace download;
using namespace downloadtest;
using Step = DownloadSession::Step;

namespace {

// kTarget stands as a single byte in the hand-written malformed reply below, so it has to stay
// under 256; kSize is spelled out there as 0x0B, 0xB8 (11 * 256 + 184 = 3000).
constexpr uint32_t kTarget = 101;
constexpr uint32_t kSize = 3000;

bool NotTold(uint64_t&) { return false; }

// One download: a fresh shared record, installation and session.
struct Bench {
    std::unique_ptr<PatchStateRecord> state = std::make_unique<PatchStateRecord>();
    FakeInstallation disk;
    DownloadSession session;

    // The 300 is the stall limit in milliseconds that the silence test counts with. The active
    // flag starts at 1 so that the tests can see it drop to 0 when the session ends.
    explicit Bench(FreeSpaceSource freeSpace = NotTold) : session(*state, disk, std::move(freeSpace), 300) {
        state->streamPhase = 1;
        state->downloadThreadActive = 1;
    }
    ~Bench() { FreeRunTexts(*state); }

    // Each piece as one receive at the clock's time (or as many as the space asked for takes),
    // while the session goes on.
    Step Deliver(const std::vector<Bytes>& pieces) {
        for (const Bytes& piece : pieces) {
            // A receive takes at most what the session has room for, so one piece may need several
            // rounds. Step::Ended stops the delivery at once and drops the remaining pieces, which
            // the failure tests rely on when the header already ends the run.
            for (std::size_t done = 0; done < piece.size();) {
                if (session.Poll() == Step::Ended) return Step::Ended;
                const std::size_t count = std::min(piece.size() - done, session.SpaceLeft());
                std::copy(piece.begin() + done, piece.begin() + done + count, session.Space());
                done += count;
                if (session.Received(count, disk.clock) == Step::Ended) return Step::Ended;
            }
        }
        return session.Poll();
    }

    // Ended in phase 1 without a file: the patch loop fails over.
    void ExpectEndWithoutFile() const {
        EXPECT_EQ(state->downloadFailed, 1);
        EXPECT_EQ(state->serverAnswered, 1);
        EXPECT_EQ(state->downloadDone, 1);
        EXPECT_EQ(state->patchReady, 0);
        EXPECT_EQ(state->downloadThreadActive, 0);
        // The whole log is compared, not its last entry: a save, open or close on the way here
        // would fail the test as well.
        EXPECT_EQ(disk.acts, std::vector<std::string>{"repaint"});
    }
};

// One capture lasts for the whole test, so tests that loop over cases clear it in each round;
// otherwise a text traced by an earlier case would satisfy a later one.
class DownloadSessionTest : public ::testing::Test {
protected:
    testsupport::TraceCapture traces;

    bool Traced(const std::string& text) const { return traces.Traced(text); }
};

Bytes Header(const std::string& name, uint32_t size = kSize) { return EncodeFileHeader({kTarget, size, name}); }

// Each case sends the header, reads the offset the session asks for, then delivers the file from
// there and compares the whole result. Resuming takes a patch whose recorded name, size and
// version match the header and whose file is no longer than announced; otherwise the offset is 0.
TEST_F(DownloadSessionTest, ResumesOwnFilesOfTheSameAnnouncementAndWritesTheRestFromZero) {
    const Bytes file = Pattern(kSize);
    struct Case {
        const char* what;
        std::string name;
        std::size_t onDisk;
        RecordedDownload recorded;
        uint32_t offset;
    };
    const Case cases[] = {
        {"a patch of the same announcement", "100to101.rtp", 1000, {"100to101.rtp", kSize, kTarget}, 1000},
        {"a patch of another size", "100to101.rtp", 1000, {"100to101.rtp", 2000, kTarget}, 0},
        {"a patch of another version", "100to101.rtp", 1000, {"100to101.rtp", kSize, 102}, 0},
        {"a text, always whole", "news.txt", 1000, {"news.txt", kSize, kTarget}, 0},
        {"an index, always whole", "files.idx", 1000, {"files.idx", kSize, kTarget}, 0},
        {"a plain file nobody recorded", "news.txt", 1000, {"other.rtp", kSize, kTarget}, 0},
        {"longer than announced", "100to101.rtp", kSize + 5, {"100to101.rtp", kSize, kTarget}, 0},
        {"new", "100to101.rtp", 0, {"other.rtp", kSize, kTarget}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.Clear();
        Bench b;
        if (c.onDisk != 0) b.disk.files[c.name] = Bytes(file.begin(), file.begin() + std::min(c.onDisk, file.size()));
        // The copy above stops at the 3000 bytes the pattern has; five 0xEE bytes follow, which
        // would show in the final comparison if the old file were not emptied.
        if (c.onDisk > kSize) b.disk.files[c.name].resize(c.onDisk, 0xEE);
        b.disk.record.Begin(c.recorded);

        ASSERT_EQ(b.Deliver({{1}, Header(c.name)}), Step::Goes);
        EXPECT_EQ(b.state->serverAnswered, 1);
        EXPECT_EQ(b.state->streamPhase, 2);
        EXPECT_EQ(b.state->bytesReceived, c.offset);
        EXPECT_EQ(b.state->patchFileSize, kSize);
        EXPECT_EQ(b.state->patchTargetVersion, kTarget);
        EXPECT_STREQ(b.state->patchFileName.load(), c.name.c_str());
        // Checked before any data goes in, because each receive of file data adds an empty send to
        // this list.
        ASSERT_EQ(b.disk.sent, std::vector<Bytes>{Offset(c.offset)});
        // Recorded before a byte is written.
        EXPECT_EQ(b.disk.acts, (std::vector<std::string>{"save", "open " + c.name}));
        EXPECT_EQ(b.disk.record.Entries().back().size, kSize);
        EXPECT_EQ(b.disk.record.Entries().back().version, kTarget);

        ASSERT_EQ(b.Deliver({Bytes(file.begin() + c.offset, file.end())}), Step::Ended);
        EXPECT_EQ(b.disk.files[c.name], file);
        EXPECT_EQ(b.state->patchReady, 1);
        EXPECT_EQ(b.state->downloadDone, 1);
        EXPECT_EQ(b.state->downloadFailed, 0);
        EXPECT_EQ(b.state->downloadThreadActive, 0);
        EXPECT_EQ(b.disk.acts.back(), "repaint");
    }
}

// The record names only what may still be resumed or cleaned: a file that is gone is no longer
// ours, whatever is later made under its name.
TEST_F(DownloadSessionTest, TheRecordForgetsDownloadsWhoseFileIsGone) {
    Bench b;
    // Ten of twenty recorded bytes and an older version: the file merely has to exist for its
    // entry to stay. The entry without a file drops out, and the new download goes to the end.
    b.disk.files["kept.rtp"] = Pattern(10);
    b.disk.record.Begin({"gone.rtp", 10, 100});
    b.disk.record.Begin({"kept.rtp", 20, 100});
    ASSERT_EQ(b.Deliver({{1}, Header("100to101.rtp")}), Step::Goes);
    std::vector<std::string> names;
    for (const RecordedDownload& entry : b.disk.record.Entries()) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kept.rtp", "100to101.rtp"}));
}

// With 3000 of 3000 bytes on disk the run ends on the header alone. The offset is still sent, and
// the file still goes through save, open and close.
TEST_F(DownloadSessionTest, AFileAlreadyWholeCompletesWithoutData) {
    Bench b;
    b.disk.files["100to101.rtp"] = Pattern(kSize);
    b.disk.record.Begin({"100to101.rtp", kSize, kTarget});
    EXPECT_EQ(b.Deliver({{1}, Header("100to101.rtp")}), Step::Ended);
    EXPECT_EQ(b.disk.sent, std::vector<Bytes>{Offset(kSize)});
    EXPECT_EQ(b.state->patchReady, 1);
    EXPECT_EQ(b.disk.acts, (std::vector<std::string>{"save", "open 100to101.rtp", "close", "repaint"}));
}

// SpaceLeft shrinks to what the file still lacks: of 10 bytes it offers 9 after the first and 1
// after the ninth. Without that limit a receive could take in bytes beyond the end.
TEST_F(DownloadSessionTest, TakesPhaseTwoOneByteAtATimeAndNeverAsksPastTheFile) {
    Bench b;
    const Bytes file = Pattern(10);
    ASSERT_EQ(b.Deliver({{1}, Header("100to101.rtp", 10)}), Step::Goes);
    std::vector<Bytes> pieces;
    for (unsigned char byte : file) pieces.push_back({byte});
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        ASSERT_EQ(b.Deliver({pieces[i]}), Step::Goes);
        EXPECT_EQ(b.session.SpaceLeft(), file.size() - i - 1);
    }
    EXPECT_EQ(b.Deliver({pieces.back()}), Step::Ended);
    EXPECT_EQ(b.disk.files["100to101.rtp"], file);
    // The offset, then one pacing send per receive.
    ASSERT_EQ(b.disk.sent.size(), 1 + file.size());
    for (std::size_t i = 1; i < b.disk.sent.size(); ++i) EXPECT_TRUE(b.disk.sent[i].empty());
    EXPECT_TRUE(Traced("Value 10 - 10\r\n"));
}

// The cuts fall inside fields, after 2 bytes within the version and after 7 within the size. The
// session has to hold the partial reply and send its offset once, when the header is complete.
TEST_F(DownloadSessionTest, GathersAReplySplitAcrossReceives) {
    Bench b;
    const Bytes header = Header("100to101.rtp");
    // (A first piece of one byte would be taken for the go-ahead: a reply is never one byte long.)
    EXPECT_EQ(b.Deliver({{1},
                         {header.begin(), header.begin() + 2},
                         {header.begin() + 2, header.begin() + 7},
                         {header.begin() + 7, header.end()}}),
              Step::Goes);
    EXPECT_EQ(b.state->streamPhase, 2);
    EXPECT_EQ(b.disk.sent, std::vector<Bytes>{Offset(0)});
}

// A refusal is understood both as the first reply and after the go-ahead byte. Unlike a malformed
// reply it resets localVersion, here from 100 to 0. Reason 9 is handled the same way but names no
// cause in the trace.
TEST_F(DownloadSessionTest, ARefusalQueuesItsServersAndEndsWithoutAFile) {
    struct Case {
        uint8_t reason;
        const char* trace;  // null: no reason named
        std::vector<AlternativeServer> servers;
        bool goAheadFirst;
    };
    const Case cases[] = {
        {kNoValidPatch, "No valid patch!\r\n", {}, false},
        {kServerFull, "Server Full!\r\n", {{11680, "two.example"}, {11681, "three.example"}}, false},
        {kNotUpToDate, "Server is not up to date!\r\n", {{11680, "two.example"}}, true},
        {9, nullptr, {{1, "four.example"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        traces.Clear();
        Bench b;
        b.state->localVersion = 100;
        std::vector<Bytes> pieces = {EncodeRefusal({c.reason, c.servers})};
        if (c.goAheadFirst) pieces.insert(pieces.begin(), Bytes{1});
        EXPECT_EQ(b.Deliver(pieces), Step::Ended);
        b.ExpectEndWithoutFile();
        EXPECT_TRUE(b.disk.sent.empty());
        EXPECT_EQ(b.state->localVersion, 0u);
        EXPECT_TRUE(Traced("Yeah un Erreuur!\r\n"));
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace));
        }
        for (const AlternativeServer& expected : c.servers) {
            void* entry = nullptr;
            // Servers come out in the order the reply listed them. From here the test owns the
            // entry and its host text, and frees the host first because the pointer to it lives in
            // the server.
            ASSERT_TRUE(b.state->patchServers.Pop(entry));
            auto* server = static_cast<PatchServer*>(entry);
            EXPECT_EQ(server->port, expected.port);
            EXPECT_STREQ(server->host, expected.host.c_str());
            delete[] server->host;
            delete server;
        }
        void* more = nullptr;
        EXPECT_FALSE(b.state->patchServers.Pop(more));
    }
}

// The reply announces version 101, size 3000 and a name length of 0x0FFF, or 4095, with no name
// after it. The length alone settles it: the session ends without waiting for the name.
TEST_F(DownloadSessionTest, AMalformedReplyEndsWithoutAFileAndKeepsTheVersions) {
    Bench b;
    b.state->localVersion = 100;
    b.state->patchTargetVersion = 100;
    // A name longer than one receive buffer can hold.
    Bytes reply = {0, 0, 0, kTarget, 0, 0, 0x0B, 0xB8, 0x0F, 0xFF};
    EXPECT_EQ(b.Deliver({{1}, reply}), Step::Ended);
    b.ExpectEndWithoutFile();
    EXPECT_TRUE(Traced("Malformed reply!\r\n"));
    EXPECT_EQ(b.state->localVersion, 100u);
    EXPECT_EQ(b.state->patchTargetVersion, 100u);
}

// The last case is a patch file without an entry in the record; the resume test shows that an
// unrecorded text file is overwritten instead. ExpectEndWithoutFile compares the whole log, which
// rules out a save or an open.
TEST_F(DownloadSessionTest, ARefusedNameIsNeitherRecordedNorOpened) {
    struct Case {
        const char* what;
        std::string name;
        bool onDisk;
    };
    const Case cases[] = {
        {"a path", "..\\up.rtp", false},
        {"a program file", "elkpatch.exe", false},
        {"listed in the installation", "Data.Pak", false},
        {"an existing patch this patcher did not download", "100to101.rtp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.Clear();
        Bench b;
        b.disk.protectedFiles.programFiles = {"elkpatch.exe"};
        b.disk.protectedFiles.listedFiles = {"Data.Pak"};
        if (c.onDisk) b.disk.files[c.name] = Pattern(10);
        EXPECT_EQ(b.Deliver({{1}, Header(c.name)}), Step::Ended);
        b.ExpectEndWithoutFile();
        EXPECT_TRUE(b.disk.sent.empty());
        EXPECT_EQ(b.state->patchFileName.load(), nullptr);
        if (c.onDisk) {
            EXPECT_EQ(b.disk.files[c.name], Pattern(10));
        }
    }
}

// The limit is inclusive: exactly RequiredFreeBytes is enough, one byte less is not. Being short
// is not an end: the step is still Goes, but nothing is saved or opened and the phase stays 1.
TEST_F(DownloadSessionTest, WaitsWithTheLowDiskTextWhenTheFreeSpaceIsShort) {
    struct Case {
        uint64_t freeBytes;
        bool known;
        bool goesOn;
    };
    const Case cases[] = {
        {RequiredFreeBytes(kSize), true, true},
        {RequiredFreeBytes(kSize) - 1, true, false},
        {0, false, true},  // not told: the download goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        traces.Clear();
        // The third case writes 0 and returns false; the session has to ignore the number then, or
        // it would take the disk for full.
        Bench b([&c](uint64_t& bytes) {
            bytes = c.freeBytes;
            return c.known;
        });
        EXPECT_EQ(b.Deliver({{1}, Header("100to101.rtp")}), Step::Goes);
        EXPECT_EQ(b.state->patchFileSize, kSize);
        if (c.goesOn) {
            EXPECT_EQ(b.disk.sent, std::vector<Bytes>{Offset(0)});
            EXPECT_EQ(b.state->streamPhase, 2);
        } else {
            // Without the offset the server sends nothing more.
            EXPECT_TRUE(b.disk.sent.empty());
            EXPECT_EQ(b.disk.acts, std::vector<std::string>{"low disk"});
            EXPECT_EQ(b.state->streamPhase, 1);
            EXPECT_EQ(b.state->downloadDone, 0);
        }
    }
}

// Counting from a last repaint at 0: 251 repaints, 300 is 49 later, 501 is exactly 250 later and
// not enough, 502 is 251 later and repaints, 900 is 398 later and repaints. Fifty of the 100 bytes
// arrive, so no repaint for a finished download mixes in.
TEST_F(DownloadSessionTest, RepaintsAtMostEveryQuarterSecond) {
    Bench b;
    ASSERT_EQ(b.Deliver({{1}, Header("100to101.rtp", 100)}), Step::Goes);
    b.disk.acts.clear();
    // Arrivals at these times, ten bytes each; a repaint only once more than 250 ms have passed
    // since the last one.
    const uint32_t times[] = {251, 300, 501, 502, 900};
    std::vector<std::size_t> repaints;
    for (uint32_t time : times) {
        b.disk.clock = time;
        ASSERT_EQ(b.Deliver({Pattern(10)}), Step::Goes);
        repaints.push_back(b.disk.acts.size());
    }
    EXPECT_EQ(repaints, (std::vector<std::size_t>{1, 1, 1, 2, 3}));
    EXPECT_EQ(b.state->lastRepaintTick, 900u);
}

// The header at 1000 sets the deadline to 1300, and the data at 1200 moves it to 1500, where the
// limit itself already counts as stalled.
TEST_F(DownloadSessionTest, SilenceForTheStallLimitIsALostConnection) {
    Bench b;
    b.disk.clock = 1000;
    ASSERT_EQ(b.Deliver({{1}, Header("100to101.rtp")}), Step::Goes);
    EXPECT_EQ(b.session.StallWait(1000), 300u);
    EXPECT_EQ(b.session.StallWait(1100), 200u);
    EXPECT_FALSE(b.session.Stalled(1299));
    b.disk.clock = 1200;
    ASSERT_EQ(b.Deliver({Pattern(10)}), Step::Goes);
    // Data restarts the count.
    EXPECT_FALSE(b.session.Stalled(1499));
    // Past the deadline the wait is 0 and must not wrap round as an unsigned value. Asking for the
    // wait ends nothing; the close comes from Stalled.
    EXPECT_EQ(b.session.StallWait(1600), 0u);
    EXPECT_TRUE(b.session.Stalled(1500));
    EXPECT_TRUE(Traced("No data from the patch server\r\n"));
    EXPECT_EQ(b.disk.acts.back(), "close");
    // What was written stays, and no flag says the file is complete.
    EXPECT_EQ(b.disk.files["100to101.rtp"].size(), 10u);
    EXPECT_EQ(b.state->patchReady, 0);
    EXPECT_EQ(b.state->downloadDone, 0);
}

// Unlike a refusal, this leaves downloadFailed and downloadDone at 0. The active flag is the
// exception: it is cleared because the session is over.
TEST_F(DownloadSessionTest, AnAbandonedLinkClosesTheFileAndChangesNoFlag) {
    Bench b;
    ASSERT_EQ(b.Deliver({{1}, Header("100to101.rtp")}), Step::Goes);
    b.session.Abandoned();
    EXPECT_EQ(b.disk.acts.back(), "close");
    EXPECT_EQ(b.state->downloadThreadActive, 0);
    EXPECT_EQ(b.state->downloadDone, 0);
    EXPECT_EQ(b.state->patchReady, 0);
    EXPECT_EQ(b.state->downloadFailed, 0);
}

// The log shows how far each run got: a failed save stops before the open, a failed open leaves
// nothing to close, and a failed write still closes once. The failing close comes after all 20
// bytes are stored, and even then the patch is not ready.
TEST_F(DownloadSessionTest, AFileThatCannotBeStoredEndsTheRunAndIsNeverTakenForWhole) {
    struct Case {
        const char* what;
        bool FakeInstallation::*fails;
        std::vector<std::string> acts;
    };
    const Case cases[] = {
        {"record", &FakeInstallation::saveFails, {"save", "file failure"}},
        {"open", &FakeInstallation::openFails, {"save", "open 100to101.rtp", "file failure"}},
        {"write", &FakeInstallation::appendFails, {"save", "open 100to101.rtp", "close", "file failure"}},
        {"close", &FakeInstallation::closeFails, {"save", "open 100to101.rtp", "close", "file failure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        traces.Clear();
        Bench b;
        // Member access binds tighter than .*, so this reads as b.disk.*(c.fails) and sets the one
        // switch the case names.
        b.disk.*c.fails = true;
        const Bytes file = Pattern(20);
        EXPECT_EQ(b.Deliver({{1}, Header("100to101.rtp", 20), file}), Step::Ended);
        EXPECT_EQ(b.disk.acts, c.acts);
        EXPECT_TRUE(Traced("Cannot write the patch file!\r\n"));
        EXPECT_EQ(b.state->patchReady, 0);
        EXPECT_EQ(b.state->downloadDone, 0);
    }
}

// The done flag is looked at before anything is received: one poll ends the session, without a
// close or a repaint.
TEST_F(DownloadSessionTest, EndsAtOnceOnceThePatchLoopHasEndedTheDownload) {
    Bench b;
    b.state->downloadDone = 1;
    EXPECT_EQ(b.session.Poll(), Step::Ended);
    EXPECT_EQ(b.state->downloadThreadActive, 0);
    EXPECT_TRUE(b.disk.acts.empty());
}

}  // namespace
