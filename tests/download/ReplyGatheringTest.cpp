// Phase 1 as receives deliver it: the go-ahead, then a reply in as many pieces as TCP makes of it.
#include "download/ReplyGathering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace download;
using Event = ReplyGathering::Event;

namespace {

std::vector<Event> Deliver(ReplyGathering& gathering, const std::vector<std::vector<unsigned char>>& pieces) {
    std::vector<Event> events;
    for (const std::vector<unsigned char>& piece : pieces) {
        std::memcpy(gathering.Space(), piece.data(), piece.size());
        events.push_back(gathering.Arrived(piece.size()));
    }
    return events;
}

TEST(ReplyGathering, TellsTheGoAheadAndGathersEachReplyWhole) {
    const std::vector<unsigned char> header = EncodeFileHeader({101, 3000, "100to101.rtp"});
    const std::vector<unsigned char> refusal = EncodeRefusal({3, {{11680, "two.example"}}});
    struct Case {
        const char* what;
        std::vector<std::vector<unsigned char>> pieces;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"go-ahead, then a header", {{1}, header}, {Event::GoAhead, Event::Complete}},
        {"a header in three pieces after the go-ahead",
         {{9},
          {header.begin(), header.begin() + 2},
          {header.begin() + 2, header.begin() + 3},
          {header.begin() + 3, header.end()}},
         {Event::GoAhead, Event::NeedMore, Event::NeedMore, Event::Complete}},
        // Only a reply that has begun takes one byte as its own: a reply is never one byte long.
        {"one byte with nothing gathered",
         {{1}, {header.begin(), header.begin() + 1}},
         {Event::GoAhead, Event::GoAhead}},
        {"a refusal instead of the go-ahead", {refusal}, {Event::Complete}},
        {"a refusal in two pieces",
         {{refusal.begin(), refusal.begin() + 9}, {refusal.begin() + 9, refusal.end()}},
         {Event::NeedMore, Event::Complete}},
        {"a name longer than one buffer can hold",
         {{1}, {0, 0, 0, 101, 0, 0, 0x0B, 0xB8, 0x09, 0xBB}},
         {Event::GoAhead, Event::Malformed}},
    };
    for (const Case& c : cases) {
        ReplyGathering gathering;
        EXPECT_EQ(Deliver(gathering, c.pieces), c.events) << c.what;
    }
    ReplyGathering gathering;
    Deliver(gathering, {{1}, {header.begin(), header.begin() + 5}, {header.begin() + 5, header.end()}});
    EXPECT_EQ(gathering.Taken().kind, ReplyKind::FileHeader);
    EXPECT_EQ(gathering.Taken().header.name, "100to101.rtp");
    EXPECT_EQ(gathering.SpaceLeft(), kReplyCapacity);  // the next reply begins anew
}

}  // namespace
