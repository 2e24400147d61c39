// The version query: asks the master server once a second for the current version and the patch
// servers, until it answers or the attempt limit is passed.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/AnswerTrust.h"

class ELDPacket;

// More requests than this in one pass mean the master server did not answer.
constexpr uint8_t kAttemptLimit = 15;
constexpr uint32_t kRequestIntervalMs = 1000;
constexpr uint32_t kQueryPollMs = 15;

// What the query needs from the master-server client and the clock. The program passes MasterLink
// and the multimedia timer; tests pass a scripted master server on virtual time.
class QueryChannel {
public:
    virtual ~QueryChannel() = default;
    // Sends the request reliably; the packet stays the caller's.
    virtual void Send(ELDPacket& request) = 0;
    // The oldest received packet, or null when none waits; the caller owns it.
    virtual std::unique_ptr<ELDPacket> Poll() = 0;
    virtual uint32_t Now() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// Starts with an empty PatchState.patchServers (entries of an earlier pass are dropped), then
// runs until PatchState.downloadDone is set: by an answer, whose version goes to
// PatchState.serverVersion and whose patch servers are pushed on PatchState.patchServers in
// answer order, or by the request that passes kAttemptLimit. requestCount counts the requests of
// this pass; the version decision reads it. An answer that trust does not believe is traced and
// dropped, and the query goes on as if nothing had come; the default is an installation without
// an answer key.
void runVersionQuery(QueryChannel& channel, uint8_t& requestCount, const AnswerTrust& trust = AnswerTrust());
