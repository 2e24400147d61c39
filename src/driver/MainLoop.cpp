/*
 * Runs version-check passes until one ends with rePrompt at zero, after letting the player choose
 * a server when that is asked for. Each pass restarts the master link, queries through a channel
 * that adapts the link and the platform clock, and passes the request count to decideAndPatch,
 * which also receives rePrompt by reference.
 */
#include "driver/MainLoop.h"

#include <cstdint>
#include <memory>

#include "driver/MainThreadUi.h"
#include "driver/MasterStart.h"
#include "driver/PatchState.h"
#include "driver/VersionDecision.h"
#include "driver/VersionQuery.h"
#include "packet/ELDPacket.h"
#include "platform/Platform.h"
#include "settings/RegKeyHandler.h"
#include "transport/MasterLink.h"
#include "ui/ProgressDialogs.h"

namespace {

class MasterLinkChannel : public QueryChannel {
public:
    void Send(ELDPacket& request) override { masterLink.SendPacket(&request); }
    std::unique_ptr<ELDPacket> Poll() override {
        ELDPacket* packet = nullptr;
        if (!masterLink.PollPacket(packet)) return nullptr;
        // The caller owns the polled packet from here on and frees it by dropping the pointer.
        return std::unique_ptr<ELDPacket>(packet);
    }
    uint32_t Now() override { return platform::Ticks(); }
    void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
};

void RunPass(uint8_t& requestCount, int& rePrompt) {
    masterLink.Stop();
    // Cleared for each pass, because a value left by the previous one could keep the loop in
    // RunMainLoop going.
    rePrompt = 0;
    if (startMasterLink()) {
        MasterLinkChannel channel;
        runVersionQuery(channel, requestCount);
    } else {
        // One past the limit is the count that DecidePass reads as no answer.
        requestCount = kAttemptLimit + 1;
        PatchState.downloadDone = 1;
    }
    decideAndPatch(requestCount, rePrompt);
}

}  // namespace

void RunMainLoop() {
    if (PatchState.showServerDialog) {
        RunServerDialog();
        settings.WriteProfileStringA("ELKServerIP", PatchState.selectedServer);
        settings.WriteProfileInt("Proxy", PatchState.useProxy);
    }
    PatchState.downloadDone = 0;
    uint8_t requestCount = 0;
    StartDetached(SearchDialogThread);

    int rePrompt = 0;
    do {
        RunPass(requestCount, rePrompt);
    } while (rePrompt);
}
