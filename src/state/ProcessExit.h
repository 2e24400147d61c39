// How the process ends: the exit code is the program's one contract with whatever starts it.
// Every exit goes through EndProcess, which uses the runtime's exit so that the functions
// registered for the end of the process still run (the settings key closes, patchLink
// disconnects).
#pragma once

enum class ExitCode { Refused = 0, Normal = 1, UpToDate = 232, NoPatchServer = 233, Stopped = 234 };

// Most exits close the message table first. The others leave it to the end of the process, which
// closes it in any case: they keep the order of the exits they stand for.
enum class MessageTableAtEnd { Close, LeftOpen };

[[noreturn]] void EndProcess(ExitCode code, MessageTableAtEnd table = MessageTableAtEnd::Close);
