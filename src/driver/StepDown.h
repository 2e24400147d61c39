// The step-down: one version at a time from the installed version to the announced lower one,
// each step with the reverse patch kept in the installation folder ("%dto%d.exe" first, then
// "%dto%d.rtp"). It gives one order at a time; the caller carries it out and reports what an
// attempt returned, so that the whole course is decided here and only performed on Win32.
#pragma once

#include <cstdint>
#include <string>

#include "driver/PatchFailure.h"

enum class StepMove {
    StartProgram,     // a new step: installed version becomes `to`, the patching dialog shows, `file` starts
    ApplyPatch,       // the program did not start: the library applies `file` from `from` to `to`
    ProgramTookOver,  // "Version" = `to`, then exit with 234: the program finishes the step itself
    StepDone,         // "Version" = `to`, the patching dialog closes; then the next order
    Failed,           // message `message` showing `shown`, then exit with 234
    Finished,         // at the announced version: the pass ends
};

struct StepOrder {
    StepMove move = StepMove::Finished;
    uint32_t from = 0;
    uint32_t to = 0;
    std::string file;
    std::string trace;  // why the previous attempt failed, traced before this order; empty when none
    int message = 0;
    uint32_t shown = 0;
};

class StepDown {
public:
    StepDown(uint32_t installed, uint32_t announced);

    const StepOrder& Order() const { return order_; }

    // The current order has been carried out; an attempt passes what it returned. Terminal
    // orders (ProgramTookOver, Failed, Finished) are not followed by another.
    void Carried(const ApplyOutcome& result = ApplyOutcome());

private:
    void BeginStep();

    uint32_t version_;
    const uint32_t announced_;
    StepOrder order_;
};
