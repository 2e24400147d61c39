// The game servers of ServerList.Txt, the first-start pick among them, and the address form of
// their master and proxy addresses. Portable: the table lives in PatchState, the file in the
// current directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ServerRecord;

// Default ports when an address names no port.
constexpr uint16_t kMasterPort = 11677;
constexpr uint16_t kProxyPort = 11679;

// Reads ServerList.Txt into PatchState.serverTable and returns the stopping index k: the servers
// are slots 0 .. k-2 (k-1 of them, at most PatchStateRecord::kServerSlots). Returns 0 when the file cannot be
// opened; the table then keeps what it held.
int readServerList();
// The same from a file already open for reading; the caller keeps and closes it.
int readServerList(std::FILE* file);

// Splits "host[:port]" at ':' the way a tokenizer does (empty pieces skipped). The port is the
// leading decimal integer of the second piece, cut to 16 bits; without one, defaultPort. Returns
// false when the text holds no host piece (host is then empty).
bool SplitAddress(const char* text, uint16_t defaultPort, std::string& host, uint16_t& port);

// First-start choice: reads the list and copies the name of a randomly drawn server into
// PatchState.selectedServer. Nothing changes when the file cannot be opened.
void pickRandomServer();

// The server that `name` (PatchState.selectedServer, or the server box's text) names: the first
// slot that carries that name; else, for a name of the full 99 characters, the first slot whose
// longer name it was cut from. Null when it names none (it is then an address).
const ServerRecord* FindServer(const char* name);

// The master address for PatchState.selectedServer: the masterAddress of the server it names,
// else the name itself (the chosen name may be an address).
std::string FindMasterAddress();
