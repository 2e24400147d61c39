// The network's start-up and the one resolver of host texts, for the datagram and the stream
// links alike. Addresses are IPv4, in network order.
#pragma once

#include <cstdint>

namespace platform {

// WSAStartup(1.1) / WSACleanup on Win32, counted by the system per process; nothing on POSIX.
// Returns 0 on success.
int NetStartup();
void NetCleanup();

// INADDR_NONE: what a text that is no dotted address converts to.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// inet_addr: the address, or kNoAddress when the text is not a dotted address.
uint32_t ParseDottedAddress(const char* text);

enum class HostLookup {
    Found,
    // The text begins with a digit, so it was taken as a dotted address, and it is none.
    NotDotted,
    // A name for which the system's lookup finds no IPv4 address.
    NotFound,
};

// The first character alone decides: a text that begins with a decimal digit is a dotted address
// and is converted without any lookup; any other text is a name, and address is its first IPv4
// address. An empty text is looked up too, which finds this machine on some systems: a caller
// that must not reach it refuses the empty text first.
HostLookup FindHostAddress(const char* host, uint32_t& address);

}  // namespace platform
