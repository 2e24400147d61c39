#include "platform/Network.h"

#include <cctype>

namespace platform {

// The system's name lookup, in the back end of each system: false when it finds no IPv4 address.
bool LookUpName(const char* name, uint32_t& address);

HostLookup FindHostAddress(const char* host, uint32_t& address) {
    if (std::isdigit(static_cast<unsigned char>(host[0]))) {
        address = ParseDottedAddress(host);
        return address == kNoAddress ? HostLookup::NotDotted : HostLookup::Found;
    }
    return LookUpName(host, address) ? HostLookup::Found : HostLookup::NotFound;
}

}  // namespace platform
