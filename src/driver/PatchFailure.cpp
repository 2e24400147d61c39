/*
 * Turns the outcome of a failed patch into a trace line, a message number and a message for the
 * player, and counts repeated failures of one version. The trace and the message share the same
 * wording for library codes. The streak is separate state: its owner reports each failure and
 * success, and shows the message once the limit is reached.
 */
#include "driver/PatchFailure.h"

#include <cstdio>

#include "texts/BuiltInMessages.h"
#include "texts/MessageNumbers.h"
#include "texts/MessageTemplate.h"

namespace {

std::string Reason(const ApplyOutcome& outcome) {
    switch (outcome.failure) {
    case ApplyFailure::None:
        return "applied";
    case ApplyFailure::NotAnUpgrade:
        return "its target version is not above the installed one";
    case ApplyFailure::LibraryMissing:
        return "PATCHW32.dll is missing or cannot be used";
    case ApplyFailure::LibraryRefused:
        return "refused by PATCHW32.dll with " + std::to_string(outcome.libraryCode) + " (" +
               LibraryCodeMeaning(outcome.libraryCode) + ")";
    case ApplyFailure::SignatureInvalid:
        return "the program's signature is not valid";
    case ApplyFailure::PublisherNotTrusted:
        return "the program's publisher is not trusted";
    case ApplyFailure::ProgramNotStarted:
        return "the program could not be started";
    }
    // Reached only by a value outside the enum, since each named failure returns above.
    return "unknown";
}

}  // namespace

const char* LibraryCodeMeaning(int code) {
    // The library's code is the index, so the order must not change: code 0 gives "applied" and
    // code 10 "the disk is full".
    static const char* const meanings[] = {
        "applied",
        "the call was not understood",
        "the patch file cannot be read",
        "the patch file is damaged or incomplete",
        "the operator's key is missing or damaged",
        "the patch is not signed by the operator",
        "the patch names a file outside the installation",
        "a game file is not in the state the patch starts from",
        "the patch data cannot be decoded",
        "a patched file does not have the promised content",
        "the disk is full",
        "a new file could not be written",
        "a file could not be replaced (it may be in use)",
        "an interrupted patch could not be finished or undone",
        "the system's cryptography failed or memory ran out",
        "the patch is not the one between the expected versions",
    };
    // The bound follows the table's length: with 16 entries, 15 is the last known code, and 16 or
    // -1 gives the fallback.
    return code >= 0 && code < static_cast<int>(sizeof meanings / sizeof meanings[0]) ? meanings[code] : "unknown code";
}

std::string FailureTrace(const char* fileName, const ApplyOutcome& outcome) {
    // A null name becomes empty text, because building a std::string from a null pointer is
    // undefined.
    return std::string("Patch not applied: ") + (fileName ? fileName : "") + ": " + Reason(outcome) + "\r\n";
}

int FailureMessageNumber(ApplyFailure failure) {
    switch (failure) {
    case ApplyFailure::None:
    case ApplyFailure::NotAnUpgrade:
        return kNotAnUpgradeMessage;
    case ApplyFailure::LibraryMissing:
        return kLibraryMissingMessage;
    case ApplyFailure::LibraryRefused:
        return kLibraryRefusedMessage;
    case ApplyFailure::SignatureInvalid:
        return kSignatureInvalidMessage;
    case ApplyFailure::PublisherNotTrusted:
        return kPublisherNotTrustedMessage;
    case ApplyFailure::ProgramNotStarted:
        return kProgramNotStartedMessage;
    }
    return kNotAnUpgradeMessage;
}

std::string FailureMessage(const std::string& tableText, const char* fileName, const ApplyOutcome& outcome) {
    const int number = FailureMessageNumber(outcome.failure);
    const std::string text = tableText.empty() ? BuiltInMessage(number) : tableText;
    const char* file = fileName ? fileName : "";
    // A longer message is cut to 1099 characters, as snprintf keeps the last byte for the
    // terminator.
    char out[1100];
    if (outcome.failure == ApplyFailure::LibraryRefused) {
        // The text serves as a printf format, so it is fitted to the arguments first. The letters
        // must match the order passed below: file, code, meaning.
        const std::string format = FitToArguments(text.c_str(), "sns");
        std::snprintf(out, sizeof out, format.c_str(), file, outcome.libraryCode,
                      LibraryCodeMeaning(outcome.libraryCode));
    } else {
        const std::string format = FitToArguments(text.c_str(), "s");
        std::snprintf(out, sizeof out, format.c_str(), file);
    }
    return out;
}

// Failures of version 7, 7, 7 return false, false, true; after 7, 7, 8 the count is back at 1.
// Once the limit is reached, further failures of the same version keep returning true.
bool FailureStreak::Failed(uint32_t version) {
    if (count_ == 0 || version != version_) count_ = 0;
    version_ = version;
    return ++count_ >= kLimit;
}
