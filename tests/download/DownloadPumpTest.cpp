// The download thread's loop on virtual time: the link's silence, its abandonment and the
// session's end decide how the thread ends; a stall is told only once the full limit has passed
// since the last data.
#include "download/DownloadPump.h"

#include "download/FakeInstallation.h"
#include "download/RunTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace downloadtest;

namespace {

constexpr uint32_t kSize = 3000;

// The patch server's bytes, each piece arriving at its time; after the last one the link stays
// silent, unless the patch loop abandons it at `abandonAt`.
class ScriptedLink : public StreamSource {
public:
    struct Piece {
        uint32_t at;
        Bytes bytes;
    };

    ScriptedLink(uint32_t& clock, std::vector<Piece> pieces, uint32_t abandonAt)
        : clock_(clock), pieces_(pieces.begin(), pieces.end()), abandonAt_(abandonAt) {}

    bool WaitForData(uint32_t timeoutMs) override {
        const uint32_t until = std::min(clock_ + timeoutMs, abandonAt_);
        if (!pieces_.empty() && pieces_.front().at <= until) {
            clock_ = std::max(clock_, pieces_.front().at);
            return true;
        }
        clock_ = until;
        return IsAbandoned();
    }
    // Waits, as the patch loop's blocking receive does, for the next piece or the abandonment.
    int Receive(unsigned char* buffer, int capacity) override {
        if (pieces_.empty() || pieces_.front().at >= abandonAt_) {
            clock_ = std::max(clock_, abandonAt_);
            return 0;
        }
        Piece& next = pieces_.front();
        clock_ = std::max(clock_, next.at);
        const std::size_t count = std::min<std::size_t>(next.bytes.size(), static_cast<std::size_t>(capacity));
        std::copy(next.bytes.begin(), next.bytes.begin() + count, buffer);
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + count);
        if (next.bytes.empty()) pieces_.pop_front();
        return static_cast<int>(count);
    }
    bool IsAbandoned() override { return clock_ >= abandonAt_; }
    void LetOthersRun() override {}
    uint32_t Now() override { return clock_; }

private:
    uint32_t& clock_;
    std::deque<Piece> pieces_;
    uint32_t abandonAt_;
};

constexpr uint32_t kNever = 0xFFFFFFFF;

struct Case {
    const char* name;
    std::vector<ScriptedLink::Piece> pieces;
    uint32_t abandonAt;
    PumpEnd end;
    uint32_t endsAt;      // virtual time when the pump returns
    std::size_t written;  // bytes of the file on disk
    bool patchReady, downloadDone;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Bytes Header() { return EncodeFileHeader({101, kSize, "100to101.rtp"}); }
Bytes Part(std::size_t from, std::size_t to) {
    const Bytes file = Pattern(kSize);
    return Bytes(file.begin() + from, file.begin() + to);
}

class DownloadPumpTest : public ::testing::TestWithParam<Case> {};

TEST_P(DownloadPumpTest, EndsAsTheLinkAndTheSessionSay) {
    const Case& c = GetParam();
    auto state = std::make_unique<PatchStateRecord>();
    state->streamPhase = 1;
    state->downloadThreadActive = 1;
    FakeInstallation disk;
    DownloadSession session(*state, disk, NotTold);
    ScriptedLink link(disk.clock, c.pieces, c.abandonAt);

    EXPECT_EQ(Pump(session, link), c.end);
    EXPECT_EQ(disk.clock, c.endsAt);
    EXPECT_EQ(disk.files["100to101.rtp"].size(), c.written);
    EXPECT_EQ(state->patchReady, c.patchReady);
    EXPECT_EQ(state->downloadDone, c.downloadDone);
    // A thread that ends in any way lets the next one start, except a stall, which ends the run.
    EXPECT_EQ(state->downloadThreadActive, c.end == PumpEnd::Stalled ? 1 : 0);
    FreeRunTexts(*state);
}

const Case kCases[] = {
    {"AWholeFileEndsTheSession",
     {{0, {1}}, {10, Header()}, {20, Part(0, 1000)}, {30, Part(1000, kSize)}},
     kNever,
     PumpEnd::Ended,
     30 + 100,
     kSize,
     true,
     true},
    {"ARefusalEndsTheSession", {{0, EncodeRefusal({kServerFull, {}})}}, kNever, PumpEnd::Ended, 0, 0, false, true},
    // The stall limit runs from the last data, not from the header.
    {"SilenceForTheStallLimitAfterTheLastDataIsAStall",
     {{0, {1}}, {10, Header()}, {50000, Part(0, 700)}},
     kNever,
     PumpEnd::Stalled,
     50000 + kStallLimitMs,
     700,
     false,
     false},
    {"SilenceJustShortOfTheLimitIsNot",
     {{0, {1}}, {10, Header()}, {10 + kStallLimitMs - 1, Part(0, kSize)}},
     kNever,
     PumpEnd::Ended,
     10 + kStallLimitMs - 1 + 100,
     kSize,
     true,
     true},
    {"AbandonedBeforeTheGoAhead", {}, 10100, PumpEnd::Abandoned, 10100, 0, false, false},
    {"AbandonedDuringTheFileKeepsWhatCame",
     {{0, {1}}, {10, Header()}, {20, Part(0, 1200)}},
     30000,
     PumpEnd::Abandoned,
     30000,
     1200,
     false,
     false},
};

INSTANTIATE_TEST_SUITE_P(Links, DownloadPumpTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
