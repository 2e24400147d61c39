/* A stand-in PATCHW32.dll with the entry ordinal 1 alone, as an older or another library has it:
   it notes each call in "StandIn.log" in the current directory and applies only "standin.elp". */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int __stdcall ApplyPatch(const char* patchFileName, int flags, int contract) {
    FILE* log = fopen("StandIn.log", "ab");
    if (log) {
        fprintf(log, "%s %d %d\n", patchFileName ? patchFileName : "(null)", flags, contract);
        fclose(log);
    }
    return patchFileName && strcmp(patchFileName, "standin.elp") == 0 ? 0 : 7;
}
