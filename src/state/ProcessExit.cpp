/*
 * Ends the process with the given code, after closing the message table if asked.
 */
#include "state/ProcessExit.h"

#include <cstdlib>

#include "texts/MessageTable.h"

void EndProcess(ExitCode code, MessageTableAtEnd table) {
    if (table == MessageTableAtEnd::Close) messageTable.close();
    // Static objects are still destroyed here, but locals of the calling functions are not.
    std::exit(static_cast<int>(code));
}
