// The patch server's listening sockets: --bind may be a numeric IPv4 or IPv6 address or a host
// name, resolved here. A name is listened on at every address it resolves to ("localhost" is
// both ::1 and 127.0.0.1), all on one port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Listening {
    std::vector<int> sockets;          // non-blocking; empty when none could be bound
    std::vector<std::string> skipped;  // addresses that could not be bound, with errno's text
};

// `port` 0 picks a free port, which is then written back. With no socket bound, `error` holds
// the reason in words.
Listening ListenOn(const std::string& host, uint16_t& port, std::string& error);

// "address:port" of a connected peer, IPv6 addresses in brackets; `address` alone as well.
std::string PeerText(const void* sockaddrStorage, std::string& address);
