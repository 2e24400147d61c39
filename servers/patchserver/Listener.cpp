#include "Listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int ListenOn(const std::string& host, uint16_t& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(resolved);
        return -1;
    }
    error = "cannot listen on " + host + ":" + service;
    int listener = -1;
    for (addrinfo* at = found; at != nullptr && listener < 0; at = at->ai_next) {
        int fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error += std::string(": ") + std::strerror(errno);
            continue;
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (at->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (bind(fd, at->ai_addr, at->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            error += std::string(": ") + std::strerror(errno);
            close(fd);
            continue;
        }
        port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        listener = fd;
    }
    freeaddrinfo(found);
    return listener;
}

std::string PeerText(const void* sockaddrStorage, std::string& address) {
    const sockaddr* peer = static_cast<const sockaddr*>(sockaddrStorage);
    socklen_t length = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[NI_MAXHOST] = "?", service[NI_MAXSERV] = "?";
    getnameinfo(peer, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    address = host;
    return peer->sa_family == AF_INET6 ? "[" + address + "]:" + service : address + ":" + service;
}
