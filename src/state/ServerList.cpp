#include "state/ServerList.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "launch/LeadingNumber.h"
#include "state/PatchState.h"
#include "packet/RandomRange.h"
#include "platform/Clock.h"

namespace {

constexpr std::size_t kLineSize = sizeof(ServerRecord::name);  // 499 characters and the terminator
constexpr std::size_t kSelectedSize = PatchStateRecord::kSelectedServerSize;
constexpr int kServerSlots = PatchStateRecord::kServerSlots;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One line of at most 499 characters; a longer line leaves its rest for the next read. At the
// end of the file the field stays empty.
void ReadLine(std::FILE* file, char* field) {
    field[0] = '\0';
    if (!std::fgets(field, static_cast<int>(kLineSize), file)) {
        field[0] = '\0';
        return;
    }
    char* out = field;
    for (const char* in = field; *in; ++in) {
        if (*in != '\r' && *in != '\n') *out++ = *in;
    }
    *out = '\0';
}

void ReadRecord(std::FILE* file, ServerRecord& record) {
    ReadLine(file, record.name);
    ReadLine(file, record.masterAddress);
    ReadLine(file, record.proxyAddress);
    ReadLine(file, record.description);
    ReadLine(file, record.linkCaption);
    ReadLine(file, record.linkTarget);
}

bool SameName(const ServerRecord& a, const ServerRecord& b) { return std::strcmp(a.name, b.name) == 0; }

// A selection and the server box hold at most 99 characters, so a longer server name reaches
// them cut. A full name that names no server exactly is therefore also tried as the start of a
// longer one, so that the cut name still stands for its server rather than being taken for an
// address.
bool IsCutName(const char* recordName, const char* name) {
    const std::size_t length = std::strlen(name);
    return length == kSelectedSize - 1 && std::strncmp(recordName, name, length) == 0;
}

}  // namespace

int readServerList() {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen("ServerList.Txt", "r"));
    if (!file) return 0;
    return readServerList(file.get());
}

int readServerList(std::FILE* file) {
    // Every slot starts empty, so a record read at the end of the file is six empty texts even
    // when an earlier, longer list had filled that slot.
    ServerRecord* table = PatchState.serverTable;
    std::memset(table, 0, sizeof(ServerRecord) * kServerSlots);

    ReadRecord(file, table[0]);
    for (int k = 1; k < kServerSlots; ++k) {
        ReadRecord(file, table[k]);
        if (SameName(table[k], table[k - 1])) return k;
    }
    // The table is full. The next record is read only to apply the usual end rule to the last
    // slot; whatever follows it is not part of the list.
    ServerRecord next{};
    ReadRecord(file, next);
    return SameName(next, table[kServerSlots - 1]) ? kServerSlots : kServerSlots + 1;
}

bool SplitAddress(const char* text, uint16_t defaultPort, std::string& host, uint16_t& port) {
    auto piece = [&text](std::string& out) {
        while (*text == ':') ++text;
        const char* start = text;
        while (*text && *text != ':') ++text;
        out.assign(start, text);
        return !out.empty();
    };
    std::string portText;
    const bool hasHost = piece(host);
    port = hasHost && piece(portText) ? static_cast<uint16_t>(LeadingNumber(portText.c_str())) : defaultPort;
    return hasHost;
}

void pickRandomServer() {
    const int k = readServerList();
    if (k == 0) return;
    // An empty file gives the range 0 .. -1, which draws 0: the selection becomes slot 0's empty name.
    RandomRange range(0, static_cast<uint32_t>(k - 2), platform::Ticks());
    const uint32_t slot = range.Draw();
    const char* name = PatchState.serverTable[slot].name;
    const std::size_t length = strnlen(name, kSelectedSize - 1);
    std::memcpy(PatchState.selectedServer, name, length);
    PatchState.selectedServer[length] = '\0';
}

const ServerRecord* FindServer(const char* name) {
    for (const ServerRecord& record : PatchState.serverTable) {
        if (std::strcmp(record.name, name) == 0) return &record;
    }
    for (const ServerRecord& record : PatchState.serverTable) {
        if (IsCutName(record.name, name)) return &record;
    }
    return nullptr;
}

std::string FindMasterAddress() {
    const ServerRecord* server = FindServer(PatchState.selectedServer);
    return server ? server->masterAddress : PatchState.selectedServer;
}
