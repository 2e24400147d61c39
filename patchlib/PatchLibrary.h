// The entries of PATCHW32.dll, as the launcher calls them.
//
//   HMODULE module = LoadLibraryA("<the program's folder>\\PATCHW32.dll");
//   auto between = reinterpret_cast<PatchApplyBetweenFunction>(GetProcAddress(module,
//   MAKEINTRESOURCEA(kPatchBetweenOrdinal))); int result = between ? between(patchFileName, from, to)      // 0:
//   applied, from `from` to `to`
//                        : apply(patchFileName, 0, 1);            // ordinal 1, see below
//
// Calling convention: __stdcall (the callee removes its three arguments), as Windows' own DLL
// entries; declare the pointers with the typedefs below so that both sides always agree.
//
// Ordinal 1, PatchApplyFunction(patchFileName, flags, contract):
//   patchFileName  the patch container, relative to the current directory. The current directory
//                  is the installation the patch applies to.
//   flags          must be 0; no flags are defined yet, and any other value is refused with
//                  kPatchBadArguments rather than half understood.
//   contract       the version of this calling contract, 1; a launcher built for another contract
//                  is refused with kPatchBadArguments.
//   It applies any container the operator signed, whatever versions it joins: a launcher that
//   has only this entry cannot tell a reverse patch offered as an upgrade from the upgrade.
//
// Ordinal 2, PatchApplyBetweenFunction(patchFileName, fromVersion, toVersion):
//   as ordinal 1, but the container is applied only when the versions its header carries (inside
//   the signed bytes) are exactly `fromVersion` and `toVersion`; any other container is refused
//   with kPatchWrongVersions before a file is looked at. kPatchApplied therefore confirms that the
//   installation is now at `toVersion`. A launcher uses it whenever the library exports it, and
//   ordinal 1 with a library that does not (an older or a stand-in library).
//
// A patch is applied whole or not at all. Every result other than kPatchApplied leaves the
// installation exactly as it was before the call. An interrupted call (crash, power loss) leaves a
// journal, "Patch.Jnl", that the next call finishes or undoes before it does anything else; the
// journal binds each file it names to its content, and a file whose content is not the one
// recorded is left alone. A journal that cannot be read is set aside as "Patch.Jnl.bad" (traced)
// and the call goes on: every file is checked against the patch anyway.
#pragma once

#ifdef _WIN32
#define ELK_PATCH_CALL __stdcall
#else
#define ELK_PATCH_CALL
#endif

extern "C" {
typedef int(ELK_PATCH_CALL* PatchApplyFunction)(const char* patchFileName, int flags, int contract);
typedef int(ELK_PATCH_CALL* PatchApplyBetweenFunction)(const char* patchFileName, unsigned fromVersion,
                                                       unsigned toVersion);
}

constexpr int kPatchEntryOrdinal = 1;
constexpr int kPatchBetweenOrdinal = 2;
constexpr int kPatchContract = 1;

// The operator's public key, read from the installation: a PEM "PUBLIC KEY" (SubjectPublicKeyInfo)
// of an ECDSA P-256 key, as `openssl ec -pubout` writes it. A patch may replace it (key rotation);
// the new key then checks the patches that follow.
constexpr const char* kOperatorKeyFile = "Operator.Key";

enum PatchResult {
    kPatchApplied = 0,            // applied now, or the installation already is in the patch's new state
    kPatchBadArguments = 1,       // null name, unknown flags or contract
    kPatchUnreadable = 2,         // the patch file is missing or cannot be read
    kPatchDamaged = 3,            // truncated or malformed container
    kPatchNoKey = 4,              // Operator.Key missing or not a P-256 public key
    kPatchBadSignature = 5,       // the container is not signed by the operator's key
    kPatchUnsafePath = 6,         // a path would leave the installation or is not a plain file name
    kPatchWrongInstallation = 7,  // a file is not in the state the patch starts from (changed, missing, unreadable)
    kPatchCorruptData = 8,        // the patch data cannot be decoded
    kPatchWrongResult = 9,        // a new file does not have the content the patch promises
    kPatchDiskFull = 10,          // not enough room for the new files
    kPatchWriteFailed = 11,       // a new file could not be written
    kPatchSwapFailed = 12,        // a file could not be put in place (in use, access denied)
    kPatchRecoveryFailed = 13,    // an interrupted patch could not be finished or undone; Patch.Jnl stays
    kPatchInternalError = 14,     // out of memory or a failure of the system's crypto provider
    kPatchWrongVersions = 15,     // ordinal 2: the container joins other versions than the ones expected
};
