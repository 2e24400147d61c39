/*
 * Turns a host name and port into bound, listening TCP sockets, and turns a connected peer's
 * address into text for logs and per-address counting. ListenOn walks the resolver's list and
 * hands each entry to BindOne, passing one port variable through all of them. An address that
 * fails is noted and the walk goes on, so the call as a whole fails only when no socket is left.
 * The caller owns the returned descriptors and closes them.
 */
#include "Listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string NumericHost(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "?";
    getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    return host;
}

void SetPort(sockaddr* address, uint16_t port) {
    if (address->sa_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    else reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
}

// Writes `port` only on success and `error` only on failure, so a failed address leaves the port
// as it was for the next one.
int BindOne(addrinfo* at, uint16_t& port, std::string& error) {
    SetPort(at->ai_addr, port);
    int fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this an IPv6 wildcard socket could also claim the IPv4 side of the port, and the
    // IPv4 entry of the same list would then fail to bind.
    if (at->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        // The text is taken before close, which may change errno.
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    // The kernel's choice is read back here: asked for 0 and given 40000, `port` becomes 40000 and
    // the next address is bound to 40000 too.
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

}  // namespace

Listening ListenOn(const std::string& host, uint16_t& port, std::string& error) {
    Listening listening;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (resolved != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(resolved);
        return listening;
    }
    for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
        std::string reason;
        // The first socket bound fixes the port (a free one for 0); the others take the same.
        int fd = BindOne(at, port, reason);
        if (fd >= 0) listening.sockets.push_back(fd);
        else listening.skipped.push_back(NumericHost(at->ai_addr, at->ai_addrlen) + ": " + reason);
    }
    freeaddrinfo(found);
    if (listening.sockets.empty()) {
        error = "cannot listen on " + host + " port " + std::to_string(port);
        for (const std::string& skipped : listening.skipped) error += "; " + skipped;
    }
    return listening;
}

std::string PeerText(const void* sockaddrStorage, std::string& address) {
    const sockaddr* peer = static_cast<const sockaddr*>(sockaddrStorage);
    socklen_t length = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST] = "?", service[NI_MAXSERV] = "?";
    getnameinfo(peer, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    address = host;
    return peer->sa_family == AF_INET6 ? "[" + address + "]:" + service : address + ":" + service;
}
