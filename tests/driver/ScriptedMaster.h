// A master server on virtual time for the version query: it keeps every request, and each
// scripted answer becomes receivable once a given number of requests has gone out; it then stays
// queued until polled, as MasterLink's queue keeps it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/AnswerSignature.h"
#include "state/PatchState.h"
#include "driver/VersionQuery.h"
#include "packet/ELDPacket.h"
#include "support/QueueDrain.h"

class ScriptedMaster : public QueryChannel {
public:
    using Bytes = std::vector<unsigned char>;
    // Made from the requests sent so far (their payloads), when the answer is polled.
    using Make = std::function<Bytes(const std::vector<Bytes>& requests)>;

    void AnswerAfter(int requests, Make make) { script_.push_back({requests, std::move(make)}); }
    void AnswerAfter(int requests, Bytes payload) {
        AnswerAfter(requests, [payload](const std::vector<Bytes>&) { return payload; });
    }

    void Send(ELDPacket& request) override {
        const PayloadBytes payload = WrittenPayload(request);
        EXPECT_TRUE(payload.size >= 2 && payload.data[0] == 0 && payload.data[1] == 65);
        requests.emplace_back(payload.data, payload.data + payload.size);
        requestTimes.push_back(now);
    }
    std::unique_ptr<ELDPacket> Poll() override {
        if (script_.empty() || static_cast<int>(requests.size()) < script_.front().afterRequests) return nullptr;
        // The packet reads a lent block: keep it alive for the rest of the test.
        Bytes& block = blocks_.emplace_back(4, 0);
        const Bytes payload = script_.front().make(requests);
        block.insert(block.end(), payload.begin(), payload.end());
        script_.pop_front();
        auto packet = std::make_unique<ELDPacket>();
        packet->SetBuffer(block.data(), static_cast<int>(block.size()));
        return packet;
    }
    uint32_t Now() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }

    uint32_t now = 500000;
    std::vector<Bytes> requests;
    std::vector<uint32_t> requestTimes;

private:
    struct Step {
        int afterRequests;
        Make make;
    };
    std::deque<Step> script_;
    std::deque<Bytes> blocks_;
};

// Empties PatchState.patchServers: the port and host of each entry, in queue order.
inline std::vector<std::pair<unsigned, std::string>> DrainPatchServers() {
    std::vector<std::pair<unsigned, std::string>> queued;
    CriticalLockGuard hold(PatchState.patchServersLock);
    for (PatchServer* entry : testsupport::Drain<PatchServer>(PatchState.patchServers)) {
        queued.emplace_back(entry->port, entry->host);
        delete[] entry->host;
        delete entry;
    }
    return queued;
}

// The state a query starts from: nothing queued, no answer yet, version 7 from an earlier pass.
inline void ResetQueryState() {
    DrainPatchServers();
    PatchState.downloadDone = 0;
    PatchState.serverVersion = 7;
    PatchState.lastRepaintTick = 0;
}
