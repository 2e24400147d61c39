// The patch server's listening socket: --bind may be a numeric IPv4 or IPv6 address or a host
// name, resolved here; each address it resolves to is tried in turn.
#pragma once

#include <cstdint>
#include <string>

// The listening socket (non-blocking), or -1 with the reason in `error` (errno's text).
// `port` is updated to the port actually bound (for --port 0).
int ListenOn(const std::string& host, uint16_t& port, std::string& error);

// "address:port" of a connected peer, IPv6 addresses in brackets; `address` alone as well.
std::string PeerText(const void* sockaddrStorage, std::string& address);
