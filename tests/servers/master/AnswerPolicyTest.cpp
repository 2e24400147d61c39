// The reference master's rule for answering a request whose source it cannot verify.
#include "AnswerPolicy.h"

#include <gtest/gtest.h>

#include <vector>

#include "WireBytes.h"

namespace {

// Takes the address in host order, so that callers can count through neighbouring addresses with
// plain addition.
sockaddr_in At(uint32_t address, uint16_t port) {
    sockaddr_in source = Loopback(port);
    source.sin_addr.s_addr = htonl(address);
    return source;
}

constexpr uint32_t kVictim = 0x7F000005;

// One step of a scenario: when a request comes and from where, and what the policy must then
// decide. Steps of a case share one policy, so their order and times matter.
struct Request {
    uint32_t at;
    sockaddr_in source;
    bool answered;
    int32_t extraTransmissions;
};

struct PolicyCase {
    const char* name;
    std::vector<Request> requests;
};

// GoogleTest finds this by overload and shows the case's name in place of a dump of its bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

// A patcher asks from one port once a second until it is answered, at most 16 times.
std::vector<Request> PatcherRequests(uint32_t start) {
    std::vector<Request> requests;
    // Only the first request is new to the policy; the later ones come from a port it has already
    // heard, and so earn the resends.
    for (uint32_t i = 0; i < 16; ++i)
        requests.push_back({start + 1000 * i, At(kVictim, 3000), true, i == 0 ? 0 : kHeardResends});
    return requests;
}

// Requests claiming the victim's address from a new port each, all at once: the burst, then none.
std::vector<Request> SpoofedBurst(uint32_t at, int count) {
    std::vector<Request> requests;
    for (int i = 0; i < count; ++i)
        requests.push_back({at, At(kVictim, static_cast<uint16_t>(20000 + i)), i < static_cast<int>(kAnswerBurst), 0});
    return requests;
}

std::vector<PolicyCase> PolicyCases() {
    // The burst uses up the allowance at time 0. One tick before the interval nothing is back; at
    // the interval exactly one answer is, so the second request of that same moment is refused.
    std::vector<Request> refill = SpoofedBurst(0, kAnswerBurst + 1);
    refill.push_back({kAnswerInterval - 1, At(kVictim, 40000), false, 0});
    refill.push_back({kAnswerInterval, At(kVictim, 40001), true, 0});
    refill.push_back({kAnswerInterval, At(kVictim, 40002), false, 0});

    std::vector<Request> full = SpoofedBurst(0, kAnswerBurst + 1);
    // After kAnswerBurst intervals the full burst is available again, but no more than that: the
    // request after it is refused.
    const std::vector<Request> again = SpoofedBurst(kAnswerBurst * kAnswerInterval, kAnswerBurst + 1);
    for (const Request& r : again)
        full.push_back({r.at, At(kVictim, static_cast<uint16_t>(r.source.sin_port + 1)), r.answered, 0});

    std::vector<Request> others = SpoofedBurst(0, kAnswerBurst + 1);
    others.push_back({0, At(kVictim + 1, 3000), true, 0});

    // In HeardOnlyWithinItsTime the last request comes kHeardFor + 1 after the one before it,
    // since 2 * kHeardFor - (kHeardFor - 1) is that much, and so counts as new again.
    return {
        {"PatcherAnsweredEveryTimeResentOnceHeard", PatcherRequests(5000)},
        {"HeardOnlyWithinItsTime",
         {{0, At(kVictim, 3000), true, 0},
          {kHeardFor - 1, At(kVictim, 3000), true, kHeardResends},
          {2 * kHeardFor, At(kVictim, 3000), true, 0}}},
        {"AnotherPortIsNotHeard", {{0, At(kVictim, 3000), true, 0}, {1, At(kVictim, 3001), true, 0}}},
        {"SpoofedPortsShareOneBurst", SpoofedBurst(0, kAnswerBurst + 20)},
        {"AllowanceComesBackOneAnswerPerInterval", refill},
        {"AllowanceComesBackWholeAfterTheBurstsTime", full},
        {"OtherAddressesKeepTheirOwn", others},
    };
}

class Policy : public testing::TestWithParam<PolicyCase> {};

TEST_P(Policy, AnswersAsTheRuleSays) {
    AnswerPolicy policy;
    int index = 0;
    for (const Request& r : GetParam().requests) {
        const AnswerPlan plan = policy.Decide(r.source, r.at);
        EXPECT_EQ(r.answered, plan.answer) << "request " << index;
        // A refused request sends nothing, so its resend count is not compared.
        if (plan.answer) {
            EXPECT_EQ(r.extraTransmissions, plan.extraTransmissions) << "request " << index;
        }
        ++index;
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Policy, testing::ValuesIn(PolicyCases()),
                         [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST(Policy, AddressesBeyondWhatItRemembersShareOneAllowance) {
    AnswerPolicy policy;
    // Fills every remembered place with an address that has used one answer, so that none is back
    // at a full allowance when the newcomers arrive.
    for (uint32_t n = 0; n < kMostSources; ++n) ASSERT_TRUE(policy.Decide(At(0x0A000000 + n, 3000), 0).answer);
    int answered = 0;
    // Each newcomer has an address of its own. With separate allowances all of them would be
    // answered; sharing one, only kAnswerBurst are.
    for (uint32_t n = 0; n < 2 * kAnswerBurst; ++n)
        answered += policy.Decide(At(0x0B000000 + n, 3000), 1).answer ? 1 : 0;
    EXPECT_EQ(static_cast<int>(kAnswerBurst), answered);
    // Once the remembered ones are back at a full allowance they are forgotten, and room returns.
    EXPECT_TRUE(policy.Decide(At(0x0C000000, 3000), kAnswerBurst * kAnswerInterval + 1000).answer);
    EXPECT_TRUE(policy.Decide(At(0x0C000001, 3000), kAnswerBurst * kAnswerInterval + 1000).answer);
}

TEST(Policy, ClockWrapNeitherBlocksNorFreesAnAddress) {
    AnswerPolicy policy;
    // 256 ticks before the 32-bit clock wraps: start + 200 is 0xFFFFFFC8, still short of it, while
    // an interval of 256 or more carries the last request past zero. Elapsed time has to come out
    // right on both sides.
    const uint32_t start = 0xFFFFFF00u;
    for (uint32_t i = 0; i < kAnswerBurst; ++i)
        ASSERT_TRUE(policy.Decide(At(kVictim, static_cast<uint16_t>(100 + i)), start).answer);
    EXPECT_FALSE(policy.Decide(At(kVictim, 99), start + 200).answer);
    EXPECT_TRUE(policy.Decide(At(kVictim, 98), start + kAnswerInterval).answer);
}

}  // namespace
