// The real DownloadThread under Wine, fetching a patch from a reference patch server on loopback,
// with the patch loop's part played here (connect, go-ahead, version). Reports the rate reached
// against the rate the pacing allows and the process's CPU time per MB.
//
//   elk_patchserver --port 0 --folder DIR          (DIR/index.txt: "100 bench.rtp 101")
//   scripts/with-wine.sh BUILD wine download_thread_bench.exe PORT
// It runs in a fresh folder under the temporary folder and removes the file afterwards.
#include "download/win32/DownloadThread.h"
#include "download/ReplyCodec.h"
#include "download/win32/PatchLink.h"
#include "state/PatchState.h"
#include "platform/Clock.h"
#include "platform/FineTimer.h"
#include "platform/Threads.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: download_thread_bench PORT\n");
        return 2;
    }
    platform::HoldFineTimerUntilExit();  // as the launcher does
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "elk-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    SetCurrentDirectoryA(folder.c_str());

    patchLink.SetHost("127.0.0.1");
    patchLink.SetPort(static_cast<unsigned short>(std::atoi(argv[1])));
    patchLink.SetSocketType(1);
    patchLink.SetWaitModes(true, true);
    if (patchLink.Connect() != 1) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    double cpuBefore = CpuSeconds();
    DWORD start = GetTickCount();
    PatchState.streamPhase = 1;
    platform::Thread* thread = platform::StartThread(DownloadThread, nullptr);
    while (!PatchState.serverAnswered && !PatchState.downloadDone) platform::SleepMs(100);
    unsigned char version[4];
    download::PutUint32(version, 100);
    SendToPatchServer(version, sizeof version);
    platform::WaitThread(thread, INFINITE);
    platform::ReleaseThread(thread);
    double seconds = (GetTickCount() - start) / 1000.0;
    double cpu = CpuSeconds() - cpuBefore;
    patchLink.Disconnect();

    double mb = PatchState.bytesReceived / 1e6;
    double bound = download::kReplyCapacity / 0.010 / 1e6;
    std::printf("patch           %.1f MB%s\n", mb, PatchState.patchReady ? "" : "  INCOMPLETE");
    std::printf("time            %.2f s\n", seconds);
    std::printf("rate            %.3f MB/s\n", mb / seconds);
    std::printf("pacing bound    %.3f MB/s (rate is %.1f%% of it)\n", bound, 100 * mb / seconds / bound);
    std::printf("process CPU     %.2f ms per MB\n", 1000 * cpu / mb);
    if (const char* name = PatchState.patchFileName) DeleteFileA(name);
    SetCurrentDirectoryA(temp);
    RemoveDirectoryA(folder.c_str());
    return PatchState.patchReady ? 0 : 1;
}
