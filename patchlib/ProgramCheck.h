// The check a patch program (a downloaded "...e" file, or a step-down program "%dto%d.exe") must
// pass before the launcher starts it, and the start itself.
//
// A program passes when
//   - WinVerifyTrust (generic verify v2, no revocation check, no UI) accepts its Authenticode
//     signature and the signer's certificate chain has no error of its own;
//   - the image digest in the signature is the digest of the file, and the signature's
//     messageDigest is the digest of the signed content (computed here with CNG, as some
//     systems' WinVerifyTrust skips the second check);
//   - the signer certificate's SHA-256 thumbprint is listed in "Publishers.Txt" in the current
//     directory (the installation): there is no publisher built in.
// The file stays open, shared for reading only, from the check until the process has started,
// so that it cannot be changed or replaced in between.
#pragma once

#include <windows.h>

// Why a program was not started, so that the player can be told.
enum class ProgramVerdict {
    Ok,                   // verified (and, from StartVerifiedProgram, started)
    Unreadable,           // the file is missing or cannot be opened
    SignatureInvalid,     // unsigned, changed since signing, or a signature the system does not accept
    PublisherNotTrusted,  // a valid signature of a publisher that Publishers.Txt does not list
    NotStarted,           // verified, but the system could not start it
};

// Checks the program and starts it as the patch loop does: application name = fileName, no
// command line, no inheritance, no creation flags, default environment and folder, a zeroed
// STARTUPINFOA of size 68. Anything but Ok when the program does not pass or does not start;
// `started` then is untouched. On Ok the caller owns the two handles in `started`.
ProgramVerdict StartVerifiedProgram(const char* fileName, PROCESS_INFORMATION* started);
