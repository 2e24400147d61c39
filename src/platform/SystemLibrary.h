// Where the program's later DLLs come from. A DLL named without a path is otherwise looked for in
// the program's own folder first, and that folder holds whatever the patch servers and the player
// put there; the system folder is the only place the program's system libraries belong.
#pragma once

#include <windows.h>

namespace platform {

// Limits the search of every later load without a full path to the system folder. Resolved at run
// time: systems without the call (Windows 7 before its loader update) keep their default order.
void RestrictDllSearchToSystemFolder();

// A system library loaded from the system folder, whatever the search order; null when it is not
// there. The module stays loaded for the rest of the process.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace platform
