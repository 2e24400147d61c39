// ServerList.Txt as the launcher reads it, and the stored choice resolved against it: the list
// stops inside the table, every field is one cleaned line, a stored name of a server always finds
// a server, and addresses split into a host without ':'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "state/PatchState.h"
#include "state/ServerList.h"

namespace {

void CheckField(const char* field) {
    const size_t length = strnlen(field, sizeof(ServerRecord::name));
    if (length == sizeof(ServerRecord::name) || std::strpbrk(field, "\r\n") != nullptr) std::abort();
}

void CheckAddress(const char* text, uint16_t defaultPort) {
    std::string host;
    uint16_t port = 0;
    const bool hasHost = SplitAddress(text, defaultPort, host, port);
    if (hasHost == host.empty() || host.find(':') != std::string::npos) std::abort();
    if (std::strchr(text, ':') == nullptr && port != defaultPort) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::tmpfile();
    std::fwrite(data, 1, size, file);
    std::rewind(file);
    const int stop = readServerList(file);
    std::fclose(file);
    if (stop < 1 || stop > PatchStateRecord::kServerSlots + 1) std::abort();

    for (const ServerRecord& record : PatchState.serverTable) {
        for (const char* field : {record.name, record.masterAddress, record.proxyAddress, record.description,
                                  record.linkCaption, record.linkTarget}) {
            CheckField(field);
        }
        CheckAddress(record.masterAddress, kMasterPort);
        CheckAddress(record.proxyAddress, kProxyPort);
    }

    // The first server's name as the settings would store it (cut to the selection) finds a
    // server whose name begins with it.
    std::snprintf(PatchState.selectedServer, sizeof PatchState.selectedServer, "%s", PatchState.serverTable[0].name);
    const ServerRecord* server = FindServer(PatchState.selectedServer);
    const size_t length = std::strlen(PatchState.selectedServer);
    if (server == nullptr || std::strncmp(server->name, PatchState.selectedServer, length) != 0) std::abort();
    if (FindMasterAddress() != server->masterAddress) std::abort();
    return 0;
}
