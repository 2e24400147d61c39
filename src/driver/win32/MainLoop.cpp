#include "driver/win32/MainLoop.h"

#include <cstdint>
#include <memory>

#include "driver/win32/MainThreadUi.h"
#include "driver/win32/MasterStart.h"
#include "state/PatchState.h"
#include "driver/StoredChoice.h"
#include "driver/win32/VersionDecision.h"
#include "driver/VersionQuery.h"
#include "packet/ELDPacket.h"
#include "patchlib/win32/CngCrypto.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "settings/win32/RegKeyHandler.h"
#include "transport/MasterLink.h"
#include "ui/ProgressDialogs.h"

namespace {

class MasterLinkChannel : public QueryChannel {
public:
    void Send(ELDPacket& request) override { masterLink.SendPacket(&request); }
    std::unique_ptr<ELDPacket> Poll() override {
        ELDPacket* packet = nullptr;
        if (!masterLink.PollPacket(packet)) return nullptr;
        return std::unique_ptr<ELDPacket>(packet);
    }
    uint32_t Now() override { return platform::Ticks(); }
    void Sleep(uint32_t ms) override { platform::SleepMs(ms); }
};

// An answer that came after an earlier pass gave up waiting answers that pass's question, perhaps
// from another server than the one chosen since: it is not taken for this pass's answer.
void DropEarlierAnswers() {
    ELDPacket* packet = nullptr;
    while (masterLink.PollPacket(packet)) {
        platform::Trace("Late answer of an earlier pass dropped\r\n");
        delete packet;
    }
}

void RunPass(const AnswerTrust& trust, uint8_t& requestCount, int& rePrompt) {
    masterLink.Stop();
    DropEarlierAnswers();
    rePrompt = 0;
    if (startMasterLink()) {
        MasterLinkChannel channel;
        runVersionQuery(channel, requestCount, trust);
    } else {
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
    } else {
        TakeStoredChoice();
    }
    PatchState.downloadDone = 0;
    uint8_t requestCount = 0;
    StartDetached(SearchDialogThread);

    patchlib::CngCrypto crypto;
    const AnswerTrust trust = LoadAnswerTrust(crypto, crypto.Ready());
    int rePrompt = 0;
    do {
        RunPass(trust, requestCount, rePrompt);
    } while (rePrompt);
}
