// elkopen "DOCUMENT"
//
// Stands in for whatever program would open a document or a web address: during a run, elkspy
// makes it the program that opens .txt and .htm(l) files and http(s) addresses, so a scenario sees
// what the patcher asked the shell to open (as the trace "elkopen [<command line>]") and no editor
// or browser window stays behind.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    std::string trace = "elkopen [" + std::string(commandLine) + "]\r\n";
    OutputDebugStringA(trace.c_str());
    return 0;
}
