/*
 * Decides for each request whether it is answered and how often the answer is resent. Heard looks
 * up the source's address and port, while AllowanceOf finds the credit shared by the whole
 * address. Earn refills that credit before an answer is paid from it. Both tables are bounded, and
 * Sweep makes room when one is full.
 */
#include "AnswerPolicy.h"

namespace {

constexpr uint32_t kFullCredit = kAnswerBurst * kAnswerInterval;
constexpr uint32_t kSweepInterval = 1000;

uint64_t SourceKey(const sockaddr_in& source) {
    return (static_cast<uint64_t>(source.sin_addr.s_addr) << 16) | source.sin_port;
}

}  // namespace

AnswerPlan AnswerPolicy::Decide(const sockaddr_in& source, uint32_t now) {
    // This runs even if the request is then refused, so a refused source still counts as heard. It
    // also has to precede AllowanceOf, since its Sweep may erase the entry that the reference
    // points to.
    const bool heard = Heard(source, now);
    Allowance& allowance = AllowanceOf(source.sin_addr.s_addr, now);
    Earn(allowance, now);
    if (allowance.credit < kAnswerInterval) return {false, 0};
    allowance.credit -= kAnswerInterval;
    return {true, heard ? kHeardResends : 0};
}

void AnswerPolicy::Earn(Allowance& allowance, uint32_t now) const {
    const uint32_t elapsed = now - allowance.updated;
    allowance.updated = now;
    // Comparing with the missing credit avoids overflow in the sum. Full credit is 32 * 250 =
    // 8000: at 7900, 300 ms elapsed exceeds the missing 100 and gives 8000, while at 250, 100 ms
    // gives 350.
    allowance.credit = elapsed >= kFullCredit - allowance.credit ? kFullCredit : allowance.credit + elapsed;
}

bool AnswerPolicy::Heard(const sockaddr_in& source, uint32_t now) {
    const uint64_t key = SourceKey(source);
    auto found = lastHeard.find(key);
    if (found != lastHeard.end()) {
        const bool recent = now - found->second < kHeardFor;
        found->second = now;
        return recent;
    }
    if (lastHeard.size() >= kMostSources) Sweep(now);
    // Not remembered when there is no room: its next request is then answered once as well.
    if (lastHeard.size() < kMostSources) lastHeard.emplace(key, now);
    return false;
}

AnswerPolicy::Allowance& AnswerPolicy::AllowanceOf(uint32_t address, uint32_t now) {
    auto found = allowances.find(address);
    if (found != allowances.end()) return found->second;
    if (allowances.size() >= kMostSources) Sweep(now);
    if (allowances.size() >= kMostSources) return overflow;
    return allowances.emplace(address, Allowance{kFullCredit, now}).first->second;
}

void AnswerPolicy::Sweep(uint32_t now) {
    // Limits the cost of a flood, where each new source would otherwise walk both tables. The flag
    // lets the first sweep run whatever the clock shows.
    if (swept && now - lastSweep < kSweepInterval) return;
    swept = true;
    lastSweep = now;
    for (auto it = lastHeard.begin(); it != lastHeard.end();)
        it = now - it->second >= kHeardFor ? lastHeard.erase(it) : std::next(it);
    for (auto it = allowances.begin(); it != allowances.end();) {
        Earn(it->second, now);
        // An address at full credit is no different from a new one, so dropping it loses nothing.
        it = it->second.credit == kFullCredit ? allowances.erase(it) : std::next(it);
    }
}
