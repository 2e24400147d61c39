/*
 * Decides the course of a step-down as a small state machine that touches no file itself. The
 * constructor prepares the first order, and each report through Carried turns the current order
 * into the next. A step tries the program first, then the library patch, and a failure of both
 * ends the course.
 */
#include "driver/StepDown.h"

#include <cstdio>

#include "texts/MessageNumbers.h"

namespace {

// Formatted unsigned, which gives the same names as signed for every version below 2^31.
std::string StepFile(uint32_t from, uint32_t to, const char* extension) {
    // Two ten-digit versions, "to", the dot, a three-letter extension and the terminator need 27
    // bytes.
    char name[32];
    std::snprintf(name, sizeof name, "%uto%u.%s", from, to, extension);
    return name;
}

}  // namespace

StepDown::StepDown(uint32_t installed, uint32_t announced) : version_(installed), announced_(announced) { BeginStep(); }

void StepDown::BeginStep() {
    order_ = StepOrder();
    // The reset order already says Finished. Past this test the version is above another unsigned
    // number, so subtracting 1 cannot wrap below zero.
    if (version_ <= announced_) return;
    order_.from = version_;
    order_.to = version_ - 1;
    order_.move = StepMove::StartProgram;
    order_.file = StepFile(order_.from, order_.to, "exe");
}

void StepDown::Carried(const ApplyOutcome& result) {
    switch (order_.move) {
    case StepMove::StartProgram:
        if (result.Applied()) {
            order_.move = StepMove::ProgramTookOver;
            order_.trace.clear();
            return;
        }
        // A missing program is the usual case, a step kept as a library patch: not worth a trace.
        order_.trace =
            result.failure == ApplyFailure::ProgramNotStarted ? "" : FailureTrace(order_.file.c_str(), result);
        order_.move = StepMove::ApplyPatch;
        order_.file = StepFile(order_.from, order_.to, "rtp");
        return;
    case StepMove::ApplyPatch:
        if (result.Applied()) {
            order_.move = StepMove::StepDone;
            // Otherwise the caller would trace the program's failure a second time with this
            // order.
            order_.trace.clear();
            return;
        }
        order_.trace = FailureTrace(order_.file.c_str(), result);
        order_.move = StepMove::Failed;
        order_.message = kStepDownFailedMessage;
        order_.shown = announced_;
        return;
    case StepMove::StepDone:
        // The version moves only after a finished step: from 12 to 10 the files are 12to11, then
        // 11to10.
        version_ = order_.to;
        BeginStep();
        return;
    case StepMove::ProgramTookOver:
    case StepMove::Failed:
    case StepMove::Finished:
        return;
    }
}
