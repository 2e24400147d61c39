/*
 * Takes the server choice from the dialog or from TakeStoredChoice, starts the search dialog on a
 * thread of its own, and hands the passes to RunPasses. RunPasses works on the master link, the
 * query and the decision through MasterPasses, and the query in turn sees the link as a
 * QueryChannel. An exit comes back as a RunEnd and is carried out here, after the passes have
 * returned.
 */
#include "driver/win32/MainLoop.h"

#include <cstdint>
#include <memory>

#include "driver/Passes.h"
#include "driver/StoredChoice.h"
#include "driver/VersionQuery.h"
#include "driver/win32/MainThreadUi.h"
#include "driver/win32/MasterStart.h"
#include "driver/win32/VersionDecision.h"
#include "packet/ELDPacket.h"
#include "patchlib/win32/CngCrypto.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "settings/win32/RegKeyHandler.h"
#include "state/PatchState.h"
#include "state/ProcessExit.h"
#include "transport/MasterLink.h"
#include "ui/ProgressDialogs.h"

namespace {

class MasterLinkChannel : public QueryChannel {
public:
    void Send(ELDPacket& request) override { masterLink.SendPacket(&request); }
    std::unique_ptr<ELDPacket> Poll() override {
        ELDPacket* packet = nullptr;
        if (!masterLink.PollPacket(packet)) return nullptr;
        // PollPacket leaves the packet to its caller to delete; the unique_ptr takes that over,
        // while DropEarlierAnswers deletes by hand.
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

class MasterPasses : public PassEffects {
public:
    explicit MasterPasses(const AnswerTrust& trust) : trust_(trust) {}

    bool RestartMaster() override {
        // Stopped before the queue is emptied, so that the old link adds no answer behind the
        // emptying.
        masterLink.Stop();
        DropEarlierAnswers();
        return startMasterLink();
    }
    void RunQuery(uint8_t& requestCount) override {
        MasterLinkChannel channel;
        runVersionQuery(channel, requestCount, trust_);
    }
    RunEnd Decide(uint8_t& requestCount, int& rePrompt) override { return decideAndPatch(requestCount, rePrompt); }

private:
    const AnswerTrust& trust_;
};

}  // namespace

void RunMainLoop() {
    if (PatchState.showServerDialog) {
        RunServerDialog();
        // Cancel does not get this far, so a cancelled choice is not stored.
        settings.WriteProfileStringA("ELKServerIP", PatchState.selectedServer);
        settings.WriteProfileInt("Proxy", PatchState.useProxy);
    } else {
        TakeStoredChoice();
    }
    StartDetached(SearchDialogThread);

    patchlib::CngCrypto crypto;
    const AnswerTrust trust = LoadAnswerTrust(crypto, crypto.Ready());
    // passes keeps a reference to trust, not a copy: trust has to stay alive until RunPasses
    // returns.
    MasterPasses passes(trust);
    const RunEnd end = RunPasses(PatchState, passes);
    if (end.exits) EndProcess(end.code, end.table);
}
