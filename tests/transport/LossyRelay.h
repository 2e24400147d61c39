// A UDP forwarder between two endpoints that drops, duplicates and delays datagrams on a seeded
// schedule (delays reorder them). Endpoint A talks to Front(), endpoint B to Back(); each sees the
// relay as its peer. The relay reads the headers so that it never drops one datagram more than
// five times in a row: a message sent with five extra transmissions always gets one through.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Socket.h"
#include "support/WaitUntil.h"
#include "WireBytes.h"

// Percentages are compared with draws from 0 to 99, so 30 hits on 0 to 29. Delays are drawn from 0
// to maxDelayMs inclusive. The seed fixes the draws, but thread timing still decides which
// datagram gets which draw.
struct LossProfile {
    uint32_t seed;
    int dropPercent;
    int duplicatePercent;
    int maxDelayMs;
};

struct RelayCounts {
    // Counts copies sent, so a duplicated datagram adds two here and one to duplicated.
    int forwarded = 0;
    int dropped = 0;
    int duplicated = 0;
    int overtaken = 0;  // datagrams that left after one that arrived later
};

// One reader thread per socket puts datagrams into scheduled, and a single writer sends them when
// due. The mutex guards the schedule, the random generator, the drop table, the counts and
// closing. The sockets and addresses are set before the threads start and do not change
// afterwards, so they are used without it.
class LossyRelay {
public:
    LossyRelay(const LossProfile& profile, const sockaddr_in& endpointA, const sockaddr_in& endpointB)
        : profile(profile), random(profile.seed), a(endpointA), b(endpointB) {
        for (auto& side : sides) {
            side.handle = platform::Socket::Open(platform::kDatagramSocket);
            sockaddr_in any = Loopback(0);
            side.handle.Bind(any);
            side.handle.GetName(side.address);
        }
        lastActivity = Clock::now();
        readers[0] = std::thread([this] { Read(0); });
        readers[1] = std::thread([this] { Read(1); });
        writer = std::thread([this] { Write(); });
    }

    ~LossyRelay() {
        {
            // Closing has to be set before the wake-up bytes go out: a reader that woke earlier
            // would skip the short datagram and block again.
            std::lock_guard<std::mutex> guard(mutex);
            closing = true;
            due.notify_all();
        }
        // Readers sit in a blocking receive, so each socket gets one byte from itself to make it
        // return.
        const unsigned char wake = 0;
        for (auto& side : sides) side.handle.SendTo(&wake, 1, side.address);
        for (auto& reader : readers) reader.join();
        writer.join();
    }

    sockaddr_in Front() const { return sides[0].address; }
    sockaddr_in Back() const { return sides[1].address; }

    // Waits until no datagram has passed for quietMs: every sender's resends are then over.
    bool WaitQuiet(int quietMs) {
        return testsupport::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(mutex);
                // Both tests are needed: a delayed datagram may still be waiting although nothing
                // has moved for quietMs. Choose quietMs longer than the senders' resend interval,
                // or a pause between resends looks like the end.
                return scheduled.empty() && Clock::now() - lastActivity > std::chrono::milliseconds(quietMs);
            },
            std::chrono::seconds(60));
    }

    RelayCounts Counts() {
        std::lock_guard<std::mutex> guard(mutex);
        return counts;
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Side {
        platform::Socket handle;
        sockaddr_in address{};
    };

    struct Scheduled {
        Clock::time_point at;
        // Numbered per copy, so the two copies of a duplicate can overtake each other and be
        // counted.
        uint64_t arrival;
        int outSide;
        sockaddr_in to;
        Bytes bytes;
    };

    void Read(int side) {
        unsigned char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            const int size = sides[side].handle.ReceiveFrom(buffer, sizeof buffer, from);
            (void)from;
            // Taken after the receive returns, so a reader waiting for traffic does not hold up
            // the writer.
            std::lock_guard<std::mutex> guard(mutex);
            if (closing) return;
            // HeaderOf needs a whole header.
            if (size < DatagramHeader::SIZE) continue;
            lastActivity = Clock::now();
            Schedule(side, Bytes(buffer, buffer + size));
        }
    }

    // Called with the mutex held.
    void Schedule(int inSide, const Bytes& datagram) {
        const DatagramHeader header = HeaderOf(datagram);
        // Resends share a key because they repeat the sequence. The direction and the ACK bit keep
        // an acknowledgement of sequence 7 apart from a data datagram numbered 7.
        const auto key = std::make_tuple(inSide, header.flags & DatagramHeader::ACK, header.sequence);
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<int> delay(0, profile.maxDelayMs);
        // The tally is not reset when a copy passes, so five is the total per key. Of six
        // transmissions at least one is therefore forwarded, even at 100 percent.
        if (percent(random) < profile.dropPercent && drops[key] < 5) {
            ++drops[key];
            ++counts.dropped;
            return;
        }
        const int copies = percent(random) < profile.duplicatePercent ? 2 : 1;
        counts.duplicated += copies - 1;
        // Each copy draws its own delay, so duplicates need not leave together.
        for (int i = 0; i < copies; ++i) {
            // What comes in at one side leaves from the other, so B sees Back() as the source of
            // A's datagrams.
            const int outSide = 1 - inSide;
            scheduled.push_back({Clock::now() + std::chrono::milliseconds(delay(random)), arrivals++, outSide,
                                 outSide == 1 ? b : a, datagram});
        }
        // The new datagram may be due before the one the writer is waiting for.
        due.notify_all();
    }

    void Write() {
        std::unique_lock<std::mutex> guard(mutex);
        uint64_t lastSent = 0;
        bool sentAny = false;
        while (!closing) {
            if (scheduled.empty()) {
                due.wait_for(guard, std::chrono::milliseconds(50));
                continue;
            }
            // The schedule is unsorted, so the earliest due time is searched for; on a tie the one
            // queued first wins.
            auto next = scheduled.begin();
            for (auto it = scheduled.begin(); it != scheduled.end(); ++it)
                if (it->at < next->at) next = it;
            if (next->at > Clock::now()) {
                const Clock::time_point at = next->at;  // the vector may grow while we wait
                // Goes round again instead of sending, since an earlier datagram or closing may
                // have ended the wait.
                due.wait_until(guard, at);
                continue;
            }
            // Copied out because erasing invalidates next and the send below runs without the
            // lock.
            Scheduled item = *next;
            scheduled.erase(next);
            if (sentAny && item.arrival < lastSent) ++counts.overtaken;
            // Keeps the highest arrival sent so far: for the order 2, 0, 1 both 0 and 1 count as
            // overtaken.
            lastSent = std::max(lastSent, item.arrival);
            sentAny = true;
            ++counts.forwarded;
            lastActivity = Clock::now();
            // Released for the send so that the readers can go on scheduling.
            guard.unlock();
            sides[item.outSide].handle.SendTo(item.bytes.data(), static_cast<int>(item.bytes.size()), item.to);
            guard.lock();
        }
    }

    const LossProfile profile;
    std::mt19937 random;
    Side sides[2];
    const sockaddr_in a;
    const sockaddr_in b;
    std::mutex mutex;
    std::condition_variable due;
    std::vector<Scheduled> scheduled;
    std::map<std::tuple<int, int, uint32_t>, int> drops;
    RelayCounts counts;
    uint64_t arrivals = 0;
    Clock::time_point lastActivity;
    bool closing = false;
    std::thread readers[2];
    std::thread writer;
};
