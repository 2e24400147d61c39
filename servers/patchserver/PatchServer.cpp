// Reference patch server: hands out the patch files of a folder over the patcher's stream
// protocol. One thread runs one event loop (epoll) over all connections, so that thousands of
// slow players cost a socket each and no thread; limits per server and per address turn the
// rest away with "server full" and the alternatives. It is also the peer of the demo and of the
// end-to-end tests, so its test options choose every refusal and failure a patcher can meet.
#include "Connection.h"
#include "Listener.h"
#include "PatchIndex.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "ToolVersion.h"

#include "download/ReplyCodec.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = Connection::Clock;

// Each connection costs a descriptor; the soft limit of many systems (1024) would refuse long
// before --max-connections.
void RaiseDescriptorLimit(int needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t wanted = static_cast<rlim_t>(needed) + 64;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

class EventLoop {
public:
    EventLoop(const ServerOptions& options, std::vector<int> listeners, int signals,
              std::shared_ptr<const PatchIndex> index)
        : options_(options), listeners_(std::move(listeners)), signals_(signals), index_(std::move(index)) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        for (int listener : listeners_) Watch(listener, EPOLLIN, EPOLL_CTL_ADD);
        Watch(signals_, EPOLLIN, EPOLL_CTL_ADD);
    }
    ~EventLoop() { close(epoll_); }

    void Run() {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(options_.lifetimeSeconds);
        Clock::time_point nextSweep = Clock::now();
        epoll_event events[256];
        while (!stop_) {
            int count = epoll_wait(epoll_, events, 256, 100);
            Clock::time_point now = Clock::now();
            for (int i = 0; i < count; ++i) Dispatch(events[i], now);
            if (options_.lifetimeSeconds != 0 && now >= end) break;
            // Deadlines are seconds long: a sweep ten times a second is precise enough and
            // costs little beside the traffic itself.
            if (now >= nextSweep) {
                Sweep(now);
                nextSweep = now + std::chrono::milliseconds(100);
            }
        }
        LogLine(LogLevel::Info, "stopped, " + std::to_string(connections_.size()) + " connection(s) dropped");
    }

private:
    void Watch(int fd, uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        epoll_ctl(epoll_, operation, fd, &event);
    }

    void Dispatch(const epoll_event& event, Clock::time_point now) {
        if (std::find(listeners_.begin(), listeners_.end(), event.data.fd) != listeners_.end())
            return AcceptAll(event.data.fd, now);
        if (event.data.fd == signals_) return OnSignal();
        auto it = connections_.find(event.data.fd);
        if (it == connections_.end()) return;
        Connection& connection = *it->second;
        bool open = true;
        if (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) open = connection.OnReadable(*index_, now);
        if (open && (event.events & EPOLLOUT)) open = connection.OnWritable(now);
        Update(it, open);
    }

    void Update(std::map<int, std::unique_ptr<Connection>>::iterator it, bool open) {
        Connection& connection = *it->second;
        if (!open) {
            auto address = perAddress_.find(connection.Address());
            if (address != perAddress_.end() && --address->second == 0) perAddress_.erase(address);
            writing_.erase(connection.Fd());
            connections_.erase(it);  // closing the socket takes it out of the epoll set
            return;
        }
        bool wantsWrite = connection.WantsWrite();
        auto watched = writing_.find(connection.Fd());
        if (wantsWrite == (watched != writing_.end())) return;
        if (wantsWrite) writing_.insert(connection.Fd());
        else writing_.erase(watched);
        Watch(connection.Fd(), EPOLLIN | (wantsWrite ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
    }

    void AcceptAll(int listener, Clock::time_point now) {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE)
                    LogLine(LogLevel::Error, std::string("cannot accept: ") + std::strerror(errno));
                return;
            }
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string address, text = PeerText(&peer, address);
            int id = nextId_++;
            LogConnection(LogLevel::Info, id, text, "connected");
            int& fromAddress = perAddress_[address];
            if (static_cast<int>(connections_.size()) >= options_.maxConnections) {
                RefuseAtOnce(fd, id, text, download::kServerFull,
                             "server full: " + std::to_string(connections_.size()) + " served");
            } else if (fromAddress >= options_.perAddress) {
                RefuseAtOnce(fd, id, text, download::kServerFull,
                             "server full for " + address + ": " + std::to_string(fromAddress) + " served");
            } else if (options_.refuseBeforeGoAhead != 0) {
                RefuseAtOnce(fd, id, text, static_cast<uint8_t>(options_.refuseBeforeGoAhead),
                             "instead of the go-ahead");
            } else {
                ++fromAddress;
                auto connection = std::make_unique<Connection>(fd, id, text, address, options_, now);
                connection->Open();
                Watch(fd, EPOLLIN, EPOLL_CTL_ADD);
                auto it = connections_.emplace(fd, std::move(connection)).first;
                // The go-ahead fits a fresh socket's send buffer: sent at once, without a wake-up.
                Update(it, it->second->OnWritable(now));
                continue;
            }
            if (fromAddress == 0) perAddress_.erase(address);
        }
    }

    // A refusal before the go-ahead is sent and the socket closed at once: it fits a fresh
    // socket's send buffer, the patcher has sent nothing yet that a close would reset, and a
    // refused peer then holds no slot, however many times it comes back.
    void RefuseAtOnce(int fd, int id, const std::string& peer, uint8_t reason, const std::string& why) {
        std::vector<unsigned char> refusal = download::EncodeRefusal({reason, options_.alternatives});
        ssize_t sent = send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
        LogConnection(LogLevel::Info, id, peer,
                      "refused with reason " + std::to_string(reason) + " (" + why + "), " +
                          std::to_string(options_.alternatives.size()) + " alternative(s)" +
                          (sent == static_cast<ssize_t>(refusal.size()) ? "" : ", not taken") + "; closed");
        close(fd);
    }

    void OnSignal() {
        signalfd_siginfo info{};
        while (read(signals_, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGHUP) Reload();
            else stop_ = true;
        }
    }

    // The new index serves only once it is whole and every file it names is there; until then
    // the old one goes on. Connections already past their version keep the file they were given.
    void Reload() {
        auto index = std::make_shared<PatchIndex>();
        std::string error;
        if (!LoadPatchIndex(options_.indexPath, options_.folder, *index, error)) {
            LogLine(LogLevel::Error, "reload refused, the index in use stays: " + error);
            return;
        }
        index_ = std::move(index);
        LogLine(LogLevel::Info,
                "reloaded " + options_.indexPath + ": " + std::to_string(index_->Size()) + " patch(es)");
    }

    void Sweep(Clock::time_point now) {
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (!it->second->OnTimer(now)) Update(it, false);
            it = next;
        }
    }

    const ServerOptions& options_;
    std::vector<int> listeners_;
    int signals_, epoll_ = -1;
    std::shared_ptr<const PatchIndex> index_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::set<int> writing_;
    std::map<std::string, int> perAddress_;
    int nextId_ = 1;
    bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
    case ParseResult::Error:
        std::fprintf(stderr, "elk_patchserver: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    case ParseResult::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case ParseResult::Version:
        std::printf("elk_patchserver %s\n", kToolVersion);
        return 0;
    case ParseResult::Run:
        break;
    }
    if (download::EncodeRefusal({0, options.alternatives}).size() > download::kReplyCapacity) {
        LogLine(LogLevel::Error, "the alternative servers do not fit one reply");
        return 2;
    }
    auto index = std::make_shared<PatchIndex>();
    if (!LoadPatchIndex(options.indexPath, options.folder, *index, error)) {
        LogLine(LogLevel::Error, error);
        return 2;
    }

    // Signals arrive as events of the loop, never in the middle of a step.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    int signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit(options.maxConnections + 16);

    uint16_t port = options.port;
    Listening listening = ListenOn(options.bindAddress, port, error);
    if (listening.sockets.empty()) {
        LogLine(LogLevel::Error, error);
        return 1;
    }
    for (const std::string& skipped : listening.skipped) LogLine(LogLevel::Warning, "not listening on " + skipped);
    std::printf("listening on port %u\n", port);
    std::fflush(stdout);
    LogLine(LogLevel::Info, "listening on " + options.bindAddress + " port " + std::to_string(port) + ", " +
                                std::to_string(index->Size()) + " patch(es) from " + options.folder + ", at most " +
                                std::to_string(options.maxConnections) + " connection(s), " +
                                std::to_string(options.perAddress) + " per address");
    EventLoop(options, listening.sockets, signals, std::move(index)).Run();
    for (int listener : listening.sockets) close(listener);
    close(signals);
    return 0;
}
