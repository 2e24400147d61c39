// The way a pass goes once the version query is over, chosen from the installed version, the
// announced one and the number of requests the query needed.
#pragma once

#include <cstdint>

// "Version" as read with this default: no installed version is recorded.
constexpr uint32_t kNoVersion = 0xFFFFFFFF;

enum class PassWay {
    NoVersion,  // the pass ends, without a message
    StepDown,   // reverse patches down to the announced version
    NoAnswer,   // message 51, then what AfterNoAnswer says
    UpToDate,   // exit with 232
    Patch,      // the patch loop
};

// Versions compare as unsigned numbers. A step-down needs an answer within kAttemptLimit
// requests, so an answer that came right after the last one with a lower version counts as up to
// date rather than starting to step down on the strength of a late reply.
PassWay DecidePass(uint32_t installed, uint32_t announced, uint8_t requestCount);

enum class NoAnswerWay {
    ChooseServerAgain,  // the server dialog, then another pass with a fresh query
    Stop,               // exit with 234
};

// Any non-zero "Steward's Word" means the installation is not to ask the player for a server.
NoAnswerWay AfterNoAnswer(unsigned long stewardsWord);
