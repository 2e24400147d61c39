/*
 * Cuts in place, searching backwards: "C:\Game\a.exe" becomes "C:\Game", but "\a.exe" becomes
 * empty.
 */
#include "launch/LauncherFolder.h"

#include <cstring>

void CutToFolder(char* path) {
    for (std::size_t i = std::strlen(path); i-- > 1;) {
        if (path[i] == '\\') {
            path[i] = '\0';
            return;
        }
    }
    path[0] = '\0';
}
