// Why a received patch or program was not applied, in words for the trace and the player, and the
// bound on fetching the same failing version again and again.
#pragma once

#include <cstdint>
#include <string>

enum class ApplyFailure {
    None,
    NotAnUpgrade,         // the patch server announced a target that is not above the installed version
    LibraryMissing,       // PATCHW32.dll cannot be loaded from the program's folder, or has no entry
    LibraryRefused,       // the library refused the patch (its code in libraryCode)
    SignatureInvalid,     // a program whose signature does not verify
    PublisherNotTrusted,  // a program signed by a publisher Publishers.Txt does not list
    ProgramNotStarted,    // a program that is missing or that the system could not start
};

struct ApplyOutcome {
    ApplyFailure failure = ApplyFailure::None;
    int libraryCode = 0;  // the library's result of its last call, for LibraryRefused

    bool Applied() const { return failure == ApplyFailure::None; }
};

// The library's result codes (PatchLibrary.h) in words; "unknown code" for one it does not define.
const char* LibraryCodeMeaning(int code);

// One line for the debug trace: "Patch not applied: <file>: <reason>\r\n".
std::string FailureTrace(const char* fileName, const ApplyOutcome& outcome);

// The message shown when a version has failed too often: its number, and its text (from the
// installation's table, or `builtIn` when the table lacks it) fitted and filled with the file,
// and for a refusal the library's code and its meaning.
int FailureMessageNumber(ApplyFailure failure);
std::string FailureMessage(const std::string& tableText, const char* fileName, const ApplyOutcome& outcome);

// Counts the cycles in a row in which the same version failed; a success, or a failure of
// another version, starts the count again. Cycles that bring no file do not count either way.
class FailureStreak {
public:
    static constexpr int kLimit = 3;

    // True when `version` has now failed kLimit cycles in a row.
    bool Failed(uint32_t version);
    void Succeeded() { count_ = 0; }

private:
    uint32_t version_ = 0;
    int count_ = 0;
};
