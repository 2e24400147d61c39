// The master's datagram transport binds one IPv4 address: --bind takes a dotted address or a host
// name, resolved here to its first IPv4 address.
#pragma once

#include <cstdint>
#include <string>

// False, with the reason in words, for a name that does not resolve or has no IPv4 address.
bool ResolveBindAddress(const std::string& host, std::string& dotted, std::string& error);

// Why a UDP socket cannot be bound to address:port, in errno's words. The transport's endpoint
// reports a failed start only as such, and closing its socket changes errno; a second bind of
// the same address meets the same refusal.
std::string BindFailure(const std::string& dotted, uint16_t port);
