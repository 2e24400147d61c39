/*
 * Picks the way of a pass by checks whose order matters: the first one that matches wins.
 */
#include "driver/PassDecision.h"

#include "driver/VersionQuery.h"

PassWay DecidePass(uint32_t installed, uint32_t announced, uint8_t requestCount) {
    if (installed == kNoVersion) return PassWay::NoVersion;
    // With exactly kAttemptLimit requests, a lower announced version skips this and the next check
    // and ends as UpToDate.
    if (announced < installed && requestCount < kAttemptLimit) return PassWay::StepDown;
    if (requestCount > kAttemptLimit) return PassWay::NoAnswer;
    if (announced <= installed) return PassWay::UpToDate;
    return PassWay::Patch;
}

NoAnswerWay AfterNoAnswer(unsigned long stewardsWord) {
    return stewardsWord != 0 ? NoAnswerWay::Stop : NoAnswerWay::ChooseServerAgain;
}
