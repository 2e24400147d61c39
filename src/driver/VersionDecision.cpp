#include "driver/VersionDecision.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "driver/MainThreadUi.h"
#include "driver/MessageTable.h"
#include "driver/MessageTemplate.h"
#include "driver/PatchApply.h"
#include "driver/PatchLoop.h"
#include "driver/PatchState.h"
#include "driver/VersionQuery.h"
#include "platform/Platform.h"
#include "settings/RegKeyHandler.h"
#include "ui/ProgressDialogs.h"

namespace {

constexpr unsigned long kNoVersion = 0xFFFFFFFF;
constexpr int kNoAnswerMessage = 51;
constexpr int kStepDownFailedMessage = 94;
constexpr int kUpToDateExit = 232;
constexpr int kStoppedExit = 234;

void NoAnswer(uint8_t& requestCount, int& rePrompt) {
    SearchDialog.End(0);
    ShowErrorMessage(kNoAnswerMessage);
    if (settings.GetProfileIntA("Steward's Word", 0) != 0) std::exit(kStoppedExit);
    RunServerDialog();
    settings.WriteProfileStringA("ELKServerIP", PatchState.selectedServer);
    rePrompt = 1;
    requestCount = 0;
    PatchState.downloadDone = 0;
}

// Message 94 comes from the installation's text file: it is fitted to its one number first.
[[noreturn]] void StepDownFailed() {
    const std::string format = FitToArguments(messageTable.lookup(kStepDownFailedMessage), "n");
    char text[1100];
    wsprintfA(text, format.c_str(), static_cast<unsigned>(PatchState.serverVersion));
    SearchDialog.End(0);
    ShowErrorMessage(text);
    messageTable.close();
    std::exit(kStoppedExit);
}

// One version down per step, each with the reverse patch kept in the installation folder. The
// names are formatted unsigned, which gives the same text as signed for every version below 2^31.
void StepDown() {
    while (PatchState.serverVersion < PatchState.localVersion) {
        const uint32_t from = PatchState.localVersion;
        const uint32_t to = from - 1;
        PatchState.localVersion = to;
        StartDetached(PatchingDialogThread);
        char name[32];
        std::snprintf(name, sizeof name, "%uto%u.exe", from, to);
        const ApplyOutcome program = StartPatchProgram(name);
        if (program.Applied()) {
            settings.WriteProfileInt("Version", to);
            std::exit(kStoppedExit);
        }
        if (program.failure != ApplyFailure::ProgramNotStarted) platform::Trace(FailureTrace(name, program).c_str());
        std::snprintf(name, sizeof name, "%uto%u.rtp", from, to);
        const ApplyOutcome patch = ApplyLibraryPatch(name, from, to);
        if (!patch.Applied()) {
            platform::Trace(FailureTrace(name, patch).c_str());
            StepDownFailed();
        }
        settings.WriteProfileInt("Version", to);
        PatchingDialog.End(0);
    }
}

}  // namespace

void decideAndPatch(uint8_t& requestCount, int& rePrompt) {
    const unsigned long installed = settings.GetProfileIntA("Version", kNoVersion);
    PatchState.localVersion = static_cast<uint32_t>(installed);
    PatchState.confirmedVersion = static_cast<uint32_t>(installed);
    if (installed == kNoVersion) return;

    char trace[64];
    std::snprintf(trace, sizeof trace, "Update [%d] Current [%d]\r\n", static_cast<int>(PatchState.serverVersion),
                  static_cast<int>(PatchState.localVersion));
    platform::Trace(trace);

    if (PatchState.serverVersion < PatchState.localVersion && requestCount < kAttemptLimit) {
        StepDown();
    } else if (requestCount > kAttemptLimit) {
        NoAnswer(requestCount, rePrompt);
    } else if (PatchState.serverVersion <= PatchState.localVersion) {
        messageTable.close();
        std::exit(kUpToDateExit);
    } else {
        runPatchLoop();
    }
}
