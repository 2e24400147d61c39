// Reference patch server: hands out the patch files of a folder over the patcher's stream
// protocol, a bounded number of connections at a time, one thread each. It is the operator's
// tool and the peer of the demo and of the end-to-end tests, so every refusal and failure can
// be chosen on the command line.
#include "PatchIndex.h"
#include "ServerOptions.h"

#include "download/ReplyCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<int> activeConnections{0};
std::mutex logLock;

void Log(int id, const std::string& peer, const std::string& text) {
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stderr, "patchserver: #%d %s: %s\n", id, peer.c_str(), text.c_str());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool SendAll(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendAll(int fd, const std::vector<unsigned char>& bytes) { return SendAll(fd, bytes.data(), bytes.size()); }

// The receive time-out set on the socket bounds each wait, so a vanished peer frees its slot.
bool ReceiveExactly(int fd, unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, bytes, count, 0);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads away whatever the peer still sends until it closes, so it never meets a reset.
void Drain(int fd) {
    unsigned char sink[512];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

class Session {
public:
    Session(int fd, int id, std::string peer, const ServerOptions& options, const PatchIndex& index)
        : fd_(fd), id_(id), peer_(std::move(peer)), options_(options), index_(index) {}

    void Run() {
        if (options_.refuseBeforeGoAhead != 0) {
            Refuse(static_cast<uint8_t>(options_.refuseBeforeGoAhead), "instead of the go-ahead");
            return;
        }
        const unsigned char goAhead = 1;
        unsigned char number[4];
        if (!SendAll(fd_, &goAhead, 1) || !ReceiveExactly(fd_, number, 4)) {
            Log(id_, peer_, "no version received");
            return;
        }
        uint32_t version = download::GetUint32(number);
        if (options_.outOfDate) {
            Refuse(download::kNotUpToDate, "version " + std::to_string(version) + ", not up to date");
            return;
        }
        const PatchEntry* entry = index_.Find(version);
        if (entry == nullptr) {
            Refuse(download::kNoValidPatch, "version " + std::to_string(version) + " has no patch");
            return;
        }
        ServeFile(version, *entry);
    }

private:
    void Refuse(uint8_t reason, const std::string& why) {
        download::Refusal refusal{reason, options_.alternatives};
        SendAll(fd_, download::EncodeRefusal(refusal));
        Log(id_, peer_, "refused with reason " + std::to_string(reason) + " (" + why + "), " +
                            std::to_string(options_.alternatives.size()) + " alternative(s)");
    }

    void ServeFile(uint32_t version, const PatchEntry& entry) {
        std::string path = options_.folder + "/" + entry.fileName;
        Descriptor file(open(path.c_str(), O_RDONLY));
        struct stat info {};
        if (file.get() < 0 || fstat(file.get(), &info) != 0 || info.st_size > 0xFFFFFFFFLL) {
            Log(id_, peer_, "cannot serve " + path);
            Refuse(download::kNoValidPatch, "file unusable");
            return;
        }
        uint32_t size = static_cast<uint32_t>(info.st_size);
        unsigned char number[4];
        if (!SendAll(fd_, download::EncodeFileHeader({entry.targetVersion, size, entry.fileName})) ||
            !ReceiveExactly(fd_, number, 4)) {
            Log(id_, peer_, "no resume offset received");
            return;
        }
        uint32_t offset = download::GetUint32(number);
        std::ostringstream what;
        what << "version " << version << " -> " << entry.fileName << " (" << entry.targetVersion << "), size " << size
             << ", offset " << offset;
        if (offset > size) {
            Log(id_, peer_, what.str() + ": offset past the end, closed");
            return;
        }
        long long sent = SendData(file.get(), offset, size);
        what << ", sent " << sent;
        Log(id_, peer_, what.str() + (offset + sent == size ? ", complete" : ", closed mid-file"));
    }

    long long SendData(int file, uint32_t offset, uint32_t size) {
        std::vector<unsigned char> buffer(static_cast<std::size_t>(options_.chunk));
        long long sent = 0;
        long long left = static_cast<long long>(size) - offset;
        while (left > 0) {
            long long piece = std::min<long long>(left, options_.chunk);
            if (options_.closeAfter >= 0) piece = std::min(piece, options_.closeAfter - sent);
            if (piece <= 0) break;
            ssize_t got = pread(file, buffer.data(), static_cast<std::size_t>(piece), offset + sent);
            if (got <= 0 || !SendAll(fd_, buffer.data(), static_cast<std::size_t>(got))) break;
            sent += got;
            left -= got;
        }
        return sent;
    }

    int fd_;
    int id_;
    std::string peer_;
    const ServerOptions& options_;
    const PatchIndex& index_;
};

void Serve(int fd, int id, std::string peer, const ServerOptions& options, const PatchIndex& index) {
    Descriptor connection(fd);
    timeval idle{options.idleSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (options.silent) {
        Log(id, peer, "silent: no answer");
    } else {
        Session(fd, id, peer, options, index).Run();
        shutdown(fd, SHUT_WR);
    }
    Drain(fd);
    --activeConnections;
}

bool LoadIndex(const std::string& path, PatchIndex& index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "patchserver: cannot read the index %s\n", path.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!index.Parse(text.str(), error)) {
        std::fprintf(stderr, "patchserver: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

int Listen(const ServerOptions& options, uint16_t& port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string PeerText(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    bool help = false;
    std::string error;
    if (!ParseOptions(argc, argv, options, help, error)) {
        std::fprintf(stderr, "patchserver: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (download::EncodeRefusal({0, options.alternatives}).size() > download::kReplyCapacity) {
        std::fprintf(stderr, "patchserver: the alternative servers do not fit one reply\n");
        return 2;
    }
    PatchIndex index;
    if (!LoadIndex(options.indexPath, index)) return 2;

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, [](int) { stopRequested = true; });
    std::signal(SIGTERM, [](int) { stopRequested = true; });

    uint16_t port = 0;
    Descriptor listener(Listen(options, port));
    if (listener.get() < 0) {
        std::fprintf(stderr, "patchserver: cannot listen on %s:%u\n", options.bindAddress.c_str(), options.port);
        return 1;
    }
    std::printf("listening on port %u\n", port);
    std::fflush(stdout);
    std::fprintf(stderr, "patchserver: %zu patch(es) from %s, at most %d connection(s)\n", index.Size(),
                 options.folder.c_str(), options.maxConnections);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.lifetimeSeconds);
    int nextId = 1;
    while (!stopRequested) {
        if (options.lifetimeSeconds != 0 && std::chrono::steady_clock::now() >= deadline) break;
        pollfd waiting{listener.get(), POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = accept(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length);
        if (fd < 0) continue;
        int id = nextId++;
        if (activeConnections >= options.maxConnections) {
            // Refused on the accepting thread: a short write to a fresh socket does not block,
            // and the number of threads stays bounded by the maximum.
            Descriptor connection(fd);
            SendAll(fd, download::EncodeRefusal({download::kServerFull, options.alternatives}));
            shutdown(fd, SHUT_WR);
            Log(id, PeerText(peer), "refused with reason 2 (server full)");
            continue;
        }
        ++activeConnections;
        Log(id, PeerText(peer), "connected");
        std::thread(Serve, fd, id, PeerText(peer), std::cref(options), std::cref(index)).detach();
    }
    std::fprintf(stderr, "patchserver: stopped\n");
    // Connection threads may still be serving from the options and the index: end without
    // running destructors under them.
    std::fflush(nullptr);
    std::_Exit(0);
}
