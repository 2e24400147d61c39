#include "driver/win32/VersionDecision.h"

#include <windows.h>

#include "driver/win32/MainThreadUi.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTable.h"
#include "texts/MessageTemplate.h"
#include "driver/PassDecision.h"
#include "driver/win32/PatchApply.h"
#include "driver/win32/PatchLoop.h"
#include "state/PatchState.h"
#include "state/ProcessExit.h"
#include "driver/StepDown.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"
#include "settings/win32/RegKeyHandler.h"
#include "ui/ProgressDialogs.h"

namespace {

void NoAnswer(uint8_t& requestCount, int& rePrompt) {
    SearchDialog.End(0);
    ShowErrorMessage(kNoAnswerMessage);
    if (AfterNoAnswer(settings.GetProfileIntA("Steward's Word", 0)) == NoAnswerWay::Stop)
        EndProcess(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
    RunServerDialog();
    settings.WriteProfileStringA("ELKServerIP", PatchState.selectedServer);
    rePrompt = 1;
    requestCount = 0;
    PatchState.downloadDone = 0;
}

// The message comes from the installation's text file: it is fitted to its one number first.
[[noreturn]] void StepDownFailed(const StepOrder& order) {
    const std::string format = FitToArguments(messageTable.lookup(order.message), "n");
    char text[1100];
    wsprintfA(text, format.c_str(), static_cast<unsigned>(order.shown));
    SearchDialog.End(0);
    ShowErrorMessage(text);
    EndProcess(ExitCode::Stopped);
}

void StepDownToAnnounced() {
    StepDown course(PatchState.localVersion, PatchState.serverVersion);
    for (;;) {
        const StepOrder& order = course.Order();
        if (!order.trace.empty()) platform::Trace(order.trace.c_str());
        switch (order.move) {
        case StepMove::StartProgram:
            PatchState.localVersion = order.to;
            StartDetached(PatchingDialogThread);
            course.Carried(StartPatchProgram(order.file.c_str()));
            break;
        case StepMove::ApplyPatch:
            course.Carried(ApplyLibraryPatch(order.file.c_str(), order.from, order.to));
            break;
        case StepMove::ProgramTookOver:
            settings.WriteProfileInt("Version", order.to);
            EndProcess(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
        case StepMove::StepDone:
            settings.WriteProfileInt("Version", order.to);
            PatchingDialog.End(0);
            course.Carried();
            break;
        case StepMove::Failed:
            StepDownFailed(order);
        case StepMove::Finished:
            return;
        }
    }
}

}  // namespace

void decideAndPatch(uint8_t& requestCount, int& rePrompt) {
    const unsigned long installed = settings.GetProfileIntA("Version", kNoVersion);
    PatchState.localVersion = static_cast<uint32_t>(installed);
    PatchState.confirmedVersion = static_cast<uint32_t>(installed);
    const PassWay way = DecidePass(PatchState.localVersion, PatchState.serverVersion, requestCount);
    if (way == PassWay::NoVersion) return;

    platform::TraceFormat("Update [%d] Current [%d]\r\n", static_cast<int>(PatchState.serverVersion),
                          static_cast<int>(PatchState.localVersion));

    switch (way) {
    case PassWay::NoVersion: return;
    case PassWay::StepDown: StepDownToAnnounced(); return;
    case PassWay::NoAnswer: NoAnswer(requestCount, rePrompt); return;
    case PassWay::UpToDate:
        EndProcess(ExitCode::UpToDate);
    case PassWay::Patch: runPatchLoop(); return;
    }
}
