// The command line's only meaning: exactly the hidden word skips the server selection dialog.
#pragma once

// The whole text, case-sensitive; the start-up has already skipped the blanks before it, so a
// blank after it makes it a different text.
bool IsHiddenWord(const char* commandLine);
