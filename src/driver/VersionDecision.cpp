/*
 * Turns the outcome of a version query into the next action of the run. The installed version is
 * read first, then compared with the announced one and the request count to pick a way. Each way
 * acts through the effects object and returns a RunEnd, so nothing here ends the process directly.
 * The step-down way loops over the orders of a StepDown, performing each one and reporting back
 * until an order ends the loop.
 */
#include "driver/VersionDecision.h"

#include "driver/PassDecision.h"
#include "driver/StepDown.h"
#include "platform/Trace.h"
#include "platform/TraceFormat.h"
#include "texts/MessageNumbers.h"

namespace {

RunEnd NoAnswer(PatchStateRecord& state, VersionDecisionEffects& effects, uint8_t& requestCount, int& rePrompt) {
    effects.EndSearchDialog();
    effects.ShowMessage(kNoAnswerMessage);
    if (AfterNoAnswer(effects.StewardsWord()) == NoAnswerWay::Stop)
        return RunEnd::Exit(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
    effects.ChooseServerAgain();
    rePrompt = 1;
    // Both resets prepare the next pass: the count feeds the next decision, and a query that finds
    // downloadDone still set would stop after its first round.
    requestCount = 0;
    state.downloadDone = 0;
    return RunEnd::Return();
}

RunEnd StepDownToAnnounced(PatchStateRecord& state, VersionDecisionEffects& effects) {
    StepDown course(state.localVersion, state.serverVersion);
    for (;;) {
        // This refers into the course itself, so Carried changes what it shows. Each case
        // therefore finishes using the order before or while reporting, never afterwards.
        const StepOrder& order = course.Order();
        if (!order.trace.empty()) platform::Trace(order.trace.c_str());
        switch (order.move) {
        case StepMove::StartProgram:
            // Set before the attempt and not taken back on failure; the recorded "Version" changes
            // only once a step has been applied.
            state.localVersion = order.to;
            effects.StartPatchingDialog();
            course.Carried(effects.StartProgram(order.file.c_str()));
            break;
        case StepMove::ApplyPatch:
            course.Carried(effects.ApplyLibraryPatch(order.file.c_str(), order.from, order.to));
            break;
        case StepMove::ProgramTookOver:
            effects.RecordVersion(order.to);
            return RunEnd::Exit(ExitCode::Stopped, MessageTableAtEnd::LeftOpen);
        case StepMove::StepDone:
            // Recording every step, not just the last, lets a later run continue from the last
            // completed step if this one is cut short.
            effects.RecordVersion(order.to);
            effects.EndPatchingDialog();
            course.Carried();
            break;
        case StepMove::Failed:
            effects.EndSearchDialog();
            effects.ShowMessage(order.message, order.shown);
            return RunEnd::Exit(ExitCode::Stopped);
        case StepMove::Finished:
            return RunEnd::Return();
        }
    }
}

}  // namespace

RunEnd DecideAndPatch(PatchStateRecord& state, VersionDecisionEffects& effects, uint8_t& requestCount, int& rePrompt) {
    const uint32_t installed = effects.InstalledVersion();
    state.localVersion = installed;
    state.confirmedVersion = installed;
    const PassWay way = DecidePass(state.localVersion, state.serverVersion, requestCount);
    // Leaves before the trace and without any message or exit, so the caller simply carries on.
    if (way == PassWay::NoVersion) return RunEnd::Return();

    platform::TraceFormat("Update [%d] Current [%d]\r\n", static_cast<int>(state.serverVersion),
                          static_cast<int>(state.localVersion));

    switch (way) {
    case PassWay::NoVersion:
        return RunEnd::Return();
    case PassWay::StepDown:
        return StepDownToAnnounced(state, effects);
    case PassWay::NoAnswer:
        return NoAnswer(state, effects, requestCount, rePrompt);
    case PassWay::UpToDate:
        return RunEnd::Exit(ExitCode::UpToDate);
    case PassWay::Patch:
        return effects.RunPatchLoop();
    }
    return RunEnd::Return();
}
