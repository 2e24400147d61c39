/*
 * Stateless rules for the patch loop, which passes in its flags, versions and counts and follows
 * the returned step.
 */
#include "driver/CycleDecision.h"

AnswerWay JudgeAnswer(bool serverAnswered, bool downloadFailed, uint32_t waitedMs) {
    if (serverAnswered) return downloadFailed ? AnswerWay::FailOver : AnswerWay::SendVersion;
    // Exactly 10000 ms still waits; 10001 gives up.
    return waitedMs > kAnswerWaitMs ? AnswerWay::GiveUp : AnswerWay::Wait;
}

DownloadWay AfterDownload(bool patchReady) { return patchReady ? DownloadWay::HandleFile : DownloadWay::FailOver; }

bool AnotherCycle(bool patchReady, uint32_t localVersion, uint32_t serverVersion) {
    return patchReady && localVersion < serverVersion;
}

// The loop raises its count after asking, so a count of 10 still passes and 11 ends the run even
// when connected.
bool FailoverEndsTheRun(bool connected, int failoverCount) { return !connected || failoverCount > kFailoverLimit; }
