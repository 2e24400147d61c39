// The one record through which the main thread (with the modal dialogs on it), the dialog threads
// and the download thread share a patch run. It exists, zero-filled, before WinMain and lives until
// the process ends.
//
// Every field that two threads touch is atomic; the others belong to the main thread. The default
// (sequentially consistent) atomic operations are used on purpose: the download thread stores
// patchFileName (and the text behind it) before it sets patchReady, so a thread that reads
// patchReady == 1 also sees the name and its characters.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "transport/CriticalLock.h"
#include "transport/PointerQueue.h"

// Entries that a walk takes are never freed during a run: the patch loop keeps pointers to the
// host text of the server it connected to.
struct PatchServer {
    uint16_t port;
    char* host;  // zero-terminated, on the heap
};

struct ServerRecord {
    char name[500];
    char masterAddress[500];
    char proxyAddress[500];
    char description[500];
    char linkCaption[500];
    char linkTarget[500];
};

struct PatchStateRecord {
    static constexpr int kServerSlots = 200;
    static constexpr int kSelectedServerSize = 100;
    static constexpr int kProxyAddressSize = 500;

    int showServerDialog = 0;
    int useProxy = 0;
    int lockServerChoice = 0;
    char selectedServer[kSelectedServerSize] = {};
    ServerRecord serverTable[kServerSlots] = {};
    char proxyAddress[kProxyAddressSize] = {};
    uint32_t serverVersion = 0;
    std::atomic<uint32_t> localVersion{0};
    uint32_t confirmedVersion = 0;
    std::atomic<uint32_t> patchTargetVersion{0};
    std::atomic<char*> patchFileName{nullptr};
    std::atomic<uint32_t> patchFileSize{0};
    std::atomic<uint32_t> bytesReceived{0};
    std::FILE* patchFile = nullptr;
    std::atomic<uint8_t> streamPhase{0};
    std::atomic<int> downloadThreadActive{0};
    std::atomic<int> serverAnswered{0};
    std::atomic<int> downloadFailed{0};
    std::atomic<int> patchReady{0};
    std::atomic<int> downloadDone{0};
    int failoverCount = 0;
    std::atomic<uint32_t> lastRepaintTick{0};
    // Pointers to PatchServer, oldest first. Every Push and Pop holds patchServersLock. Nodes
    // still queued when the process ends are released with the record; their entries are not.
    PointerQueue patchServers;
    // Made with the record, before WinMain and before any thread, and deleted with it at process
    // end. So the launch sequence has nothing left to initialise or delete: deleting it at the
    // normal end would leave a thread that is still ending (or an exit handler) a dead lock.
    CriticalLock patchServersLock;
};

extern PatchStateRecord PatchState;
