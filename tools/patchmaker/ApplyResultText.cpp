/*
 * Turns the integer result of applying a patch into a fixed English sentence for the operator. A
 * single switch maps the codes declared in PatchLibrary.h to string literals and touches no other
 * state, so calls may come in any order.
 */
#include "ApplyResultText.h"

#include "patchlib/PatchLibrary.h"

namespace patchmaker {

// The returned pointer is to a string literal: it stays valid for the whole run and the caller
// must not free it.
const char* ApplyResultText(int result) {
    switch (result) {
    case kPatchApplied:
        return "applied (or the installation already was in the patch's new state)";
    case kPatchBadArguments:
        return "bad arguments: no name, unknown flags or another calling contract";
    case kPatchUnreadable:
        return "the patch file is missing or cannot be read";
    case kPatchDamaged:
        return "the patch is truncated or malformed";
    case kPatchNoKey:
        return "the installation's Operator.Key is missing or not a P-256 public key";
    case kPatchBadSignature:
        return "the patch is not signed with the installation's Operator.Key";
    case kPatchUnsafePath:
        return "a path in the patch would leave the installation or is not a plain file name";
    case kPatchWrongInstallation:
        return "a file of the installation is not in the state the patch starts from (changed, missing or unreadable)";
    case kPatchCorruptData:
        return "the patch data cannot be decoded";
    case kPatchWrongResult:
        return "a new file does not have the content the patch promises";
    case kPatchDiskFull:
        return "not enough room on the disk for the new files";
    case kPatchWriteFailed:
        return "a new file could not be written";
    case kPatchSwapFailed:
        return "a file could not be put in place (in use or access denied)";
    case kPatchRecoveryFailed:
        return "an interrupted patch could not be finished or undone; Patch.Jnl stays";
    case kPatchInternalError:
        return "out of memory, or the crypto provider failed";
    // The parameter is a plain int, so a value outside the listed codes can arrive here. It still
    // gets a sentence, and callers can print the result without a null check.
    default:
        return "a result the library does not define";
    }
}

}  // namespace patchmaker
