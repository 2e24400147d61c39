// What the driver shows on the main thread, and how it starts the dialog and download threads.
// Every box and modal dialog is owned by the hidden main window.
#pragma once

#include "state/ProcessExit.h"
#include "platform/Threads.h"

// Message `number` in a box with the caption "Error Message" and the stop icon.
void ShowErrorMessage(const char* text);
void ShowErrorMessage(int number);

// The box of message `number`, then the message table is closed and the process ends.
[[noreturn]] void EndWithMessage(int number, ExitCode exitCode);

// The server selection dialog, modally; its Cancel ends the process inside the dialog.
void RunServerDialog();

// The driver keeps no handle to the threads it starts: they end by themselves.
void StartDetached(platform::ThreadFunction body);
