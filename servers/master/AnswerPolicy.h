// Who the master answers, and how hard it tries. The request's source address is not proven: one
// spoofed request would otherwise make the master send its answer, and five resends of it, to
// whoever the address names. So a source it has not heard before gets its answer once, without
// resends (a patcher whose answer is lost asks again a second later, and is then heard), and every
// IPv4 address gets answers at a bounded rate, whatever ports its requests claim to come from.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/Socket.h"

// A source (address and port) that asked within this time is heard: its answer is resent.
constexpr uint32_t kHeardFor = 30000;
constexpr int32_t kHeardResends = 5;
// Answers per IPv4 address: a burst of 32, then one per 250 ms. A patcher asks at most 16 times,
// a second apart, so a whole start-up fits in the burst, and a few patchers behind one address
// starting together still get theirs.
constexpr uint32_t kAnswerInterval = 250;
constexpr uint32_t kAnswerBurst = 32;
// Sources and addresses remembered at once; a flood of more distinct addresses than this shares
// one allowance, so it cannot buy more answers by spreading itself thinner.
constexpr size_t kMostSources = 4096;

struct AnswerPlan {
    bool answer;
    // For the endpoint's SendTo: 0 for a source not heard before.
    int32_t extraTransmissions;
};

class AnswerPolicy {
public:
    // Decides for one request from source at the millisecond clock value now, and counts it.
    AnswerPlan Decide(const sockaddr_in& source, uint32_t now);

private:
    // The answers an address may still get, as milliseconds of credit: each answer costs
    // kAnswerInterval, time earns it back up to kAnswerBurst answers.
    struct Allowance {
        uint32_t credit;
        uint32_t updated;
    };

    void Earn(Allowance& allowance, uint32_t now) const;
    bool Heard(const sockaddr_in& source, uint32_t now);
    Allowance& AllowanceOf(uint32_t address, uint32_t now);
    // When a table is full: forgets what no longer matters (sources not heard for kHeardFor,
    // addresses back at a full allowance), at most once a second.
    void Sweep(uint32_t now);

    std::unordered_map<uint64_t, uint32_t> lastHeard;
    std::unordered_map<uint32_t, Allowance> allowances;
    Allowance overflow{kAnswerBurst * kAnswerInterval, 0};
    uint32_t lastSweep = 0;
    bool swept = false;
};
