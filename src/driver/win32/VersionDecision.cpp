/*
 * DecisionEffects answers the decision's questions from the settings and shows its messages from
 * messageTable. The patch loop runs inside the decision, through RunPatchLoop, and its RunEnd goes
 * back to DecideAndPatch. requestCount and rePrompt are passed on by reference, so changes to them
 * reach the caller.
 */
#include "driver/win32/VersionDecision.h"

#include <windows.h>

#include "driver/PassDecision.h"
#include "driver/VersionDecision.h"
#include "driver/win32/MainThreadUi.h"
#include "driver/win32/PatchLoop.h"
#include "driver/win32/PatchingActs.h"
#include "settings/win32/RegKeyHandler.h"
#include "state/PatchState.h"
#include "texts/MessageTable.h"
#include "texts/MessageTemplate.h"

namespace {

class DecisionEffects : public PatchingActs<VersionDecisionEffects> {
public:
    uint32_t InstalledVersion() override {
        // With no stored "Version" the decision gets kNoVersion.
        return static_cast<uint32_t>(settings.GetProfileIntA("Version", kNoVersion));
    }
    unsigned long StewardsWord() override { return settings.GetProfileIntA("Steward's Word", 0); }
    void ShowMessage(int number) override { ShowErrorMessage(number); }
    // The message comes from the installation's text file: it is fitted to its one number first.
    void ShowMessage(int number, uint32_t shown) override {
        const std::string format = FitToArguments(messageTable.lookup(number), "n");
        // wsprintfA writes at most 1024 bytes, the terminator included, so a long message is cut
        // and still fits.
        char text[1100];
        wsprintfA(text, format.c_str(), static_cast<unsigned>(shown));
        ShowErrorMessage(text);
    }
    void ChooseServerAgain() override {
        RunServerDialog();
        settings.WriteProfileStringA("ELKServerIP", PatchState.selectedServer);
    }
    RunEnd RunPatchLoop() override { return runPatchLoop(); }
};

}  // namespace

RunEnd decideAndPatch(uint8_t& requestCount, int& rePrompt) {
    DecisionEffects effects;
    return DecideAndPatch(PatchState, effects, requestCount, rePrompt);
}
