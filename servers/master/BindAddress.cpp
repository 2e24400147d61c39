/*
 * Resolves the listening address and explains a failed bind. ResolveBindAddress turns a name into
 * dotted form, and BindFailure takes that form and repeats the bind on a throwaway socket to learn
 * the reason.
 */
#include "BindAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ResolveBindAddress(const std::string& host, std::string& dotted, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (resolved != 0) {
        error = "cannot resolve " + host +
                " to an IPv4 address (the master listens on IPv4 only): " + gai_strerror(resolved);
        return false;
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    dotted = text;
    return true;
}

std::string BindFailure(const std::string& dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) return "not an IPv4 address";
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return std::strerror(errno);
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The text is copied before close, which may change errno. If the probe does bind, the address
    // was not the obstacle, so a general reason is given.
    const std::string reason = bound ? "the transport could not start" : std::strerror(errno);
    close(probe);
    return reason;
}
