/*
 * Ends the process with the given code, first closing the message table if asked.
 */
#include "driver/ProcessExit.h"

#include <cstdlib>

#include "driver/MessageTable.h"

void EndProcess(ExitCode code, MessageTableAtEnd table) {
    if (table == MessageTableAtEnd::Close) messageTable.close();
    std::exit(static_cast<int>(code));
}
