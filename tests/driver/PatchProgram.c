/* A patch program for the end-to-end scenarios: it leaves a trace and a file behind, so that a
   scenario sees that the patcher started it, and in which folder. */
#include <windows.h>

int main(void) {
    HANDLE file;
    DWORD written;
    OutputDebugStringA("patch program ran\r\n");
    file = CreateFileA("ProgramRan.Txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, "ran\r\n", 5, &written, NULL);
        CloseHandle(file);
    }
    return 0;
}
