/*
 * Compares the whole argument text; a null one does not match.
 */
#include "launch/HiddenWord.h"

#include <cstring>

bool IsHiddenWord(const char* commandLine) {
    return commandLine != nullptr && std::strcmp(commandLine, "Quill Ferd") == 0;
}
