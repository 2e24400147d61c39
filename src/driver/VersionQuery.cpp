#include "driver/VersionQuery.h"

#include <cstring>
#include <vector>

#include "state/PatchState.h"
#include "driver/VersionCodec.h"
#include "packet/ELDPacket.h"
#include "platform/Random.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"

namespace {

// The nonces of every request of this query: a slow master's answer to an earlier one is as good.
using SentNonces = std::vector<AnswerNonce>;

bool Believed(ELDPacket& packet, const VersionReply& reply, const AnswerTrust& trust, const SentNonces& nonces) {
    const PayloadBytes answer = ReceivedPayload(packet);
    switch (trust.Judge(answer.data, answer.size, reply.fieldsSize, nonces)) {
    case AnswerVerdict::Believed:
        return true;
    case AnswerVerdict::Unsigned:
        platform::Trace("Unsigned version answer ignored\r\n");
        return false;
    case AnswerVerdict::BadSignature:
        platform::Trace("Version answer not signed for this query ignored\r\n");
        return false;
    }
    return false;
}

void SendRequest(QueryChannel& channel, const AnswerTrust& trust, SentNonces& nonces, uint8_t& requestCount) {
    if (++requestCount > kAttemptLimit) PatchState.downloadDone = 1;
    PatchState.lastRepaintTick = channel.Now();
    // Also the request that passed the limit goes out, so an unanswered query sends 16.
    VersionRequest asked;
    if (trust.WantsSignature()) {
        AnswerNonce nonce;
        if (platform::SystemRandom(nonce.data(), nonce.size())) {
            asked.nonce = nonce;
            nonces.push_back(nonce);
        } else {
            platform::Trace("No random nonce for the request\r\n");
        }
    }
    ELDPacket request;
    WriteVersionRequest(request, asked);
    channel.Send(request);
}

// Entries that a walk takes are never freed: the patch loop keeps pointers to the host text it
// connected to.
void PushServers(const VersionReply& reply) {
    for (const VersionReply::Server& server : reply.servers) {
        auto* entry = new PatchServer;
        entry->port = server.port;
        entry->host = new char[server.host.size() + 1];
        std::memcpy(entry->host, server.host.c_str(), server.host.size() + 1);
        CriticalLockGuard hold(PatchState.patchServersLock);
        PatchState.patchServers.Push(entry);
    }
}

// Entries still queued were pushed by an answer that came too late to count (the pass that
// polled it went on as unanswered) and may name another realm's servers: each pass patches only
// from its own answer. No walk has taken them, so nothing points into them.
void DropQueuedServers() {
    CriticalLockGuard hold(PatchState.patchServersLock);
    void* value = nullptr;
    while (PatchState.patchServers.Pop(value)) {
        auto* entry = static_cast<PatchServer*>(value);
        delete[] entry->host;
        delete entry;
    }
}

void TraceServerCount(const VersionReply& reply) {
    platform::TraceFormat("Nombre de Server [%u]\r\n", static_cast<unsigned>(reply.servers.size()));
}

void HandlePacket(ELDPacket& packet, const AnswerTrust& trust, const SentNonces& nonces) {
    VersionReply reply;
    const ReplyRead read = ReadVersionReply(packet, reply);
    if (read != ReplyRead::OtherPacket) platform::Trace("Case 65\r\n");
    switch (read) {
    case ReplyRead::Answer:
        TraceServerCount(reply);
        if (!Believed(packet, reply, trust, nonces)) break;
        PatchState.serverVersion = reply.version;
        PushServers(reply);
        PatchState.downloadDone = 1;
        break;
    case ReplyRead::Malformed:
        platform::Trace("Malformed version answer dropped\r\n");
        break;
    case ReplyRead::OtherPacket:
        break;
    }
}

}  // namespace

void runVersionQuery(QueryChannel& channel, uint8_t& requestCount, const AnswerTrust& trust) {
    DropQueuedServers();
    SentNonces nonces;
    do {
        channel.Sleep(kQueryPollMs);
        if (channel.Now() - PatchState.lastRepaintTick > kRequestIntervalMs)
            SendRequest(channel, trust, nonces, requestCount);
        if (std::unique_ptr<ELDPacket> packet = channel.Poll()) HandlePacket(*packet, trust, nonces);
    } while (!PatchState.downloadDone);
}
