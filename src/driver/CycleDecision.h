// What one cycle of the patch loop does next, chosen from what the download thread has told it
// (through PatchState) and from the clock; PatchLoop follows it.
#pragma once

#include <cstdint>

// A patch server that accepted the connection has this long to send its go-ahead or a refusal;
// one that stays silent is treated as a refusal and the loop fails over. The player sees no window
// meanwhile, so the wait is kept short; a server that answers at all does so within a round trip.
constexpr uint32_t kAnswerWaitMs = 10000;

// More failovers than this in one run end it.
constexpr int kFailoverLimit = 10;

enum class AnswerWay {
    Wait,         // nothing told yet, and the server still has time
    SendVersion,  // the go-ahead: the version goes to the server and the progress dialog opens
    FailOver,     // a refusal, an unreadable reply or a refused name: once the thread has ended
    GiveUp,       // silent past kAnswerWaitMs: the download is abandoned, then as a refusal
};

// `waitedMs` since the download thread was started.
AnswerWay JudgeAnswer(bool serverAnswered, bool downloadFailed, uint32_t waitedMs);

enum class DownloadWay {
    HandleFile,  // a complete file to apply
    FailOver,    // no file, whatever the reason: the next server, the ones just named first
};

DownloadWay AfterDownload(bool patchReady);

// Once a file was handled: another cycle until the announced version is reached. Versions compare
// as unsigned numbers.
bool AnotherCycle(bool patchReady, uint32_t localVersion, uint32_t serverVersion);

// A failover that reached no server, or one too many in this run, ends the run (message 85).
bool FailoverEndsTheRun(bool connected, int failoverCount);
