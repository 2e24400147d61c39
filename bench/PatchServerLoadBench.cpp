// Many patchers at once against the reference patch server on loopback, each at the patcher's
// own pace: a receive of at most 2,500 bytes, then 10 ms before the next. One thread drives all
// the simulated players from a schedule of their next receives. When all of them are in the file
// data and receiving, one more connects and the time until its "server full" refusal is taken. Reports the
// aggregate rate, the server's CPU time and memory (from /proc), and that wait.
//
//   patchserver_load_bench SERVER [--players N] [--kilobytes K]
// Build it and the server optimised and without sanitizers: bench/patchserver-load.sh.
#include "download/ReplyCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const std::string& what) {
    std::fprintf(stderr, "patchserver_load_bench: %s\n", what.c_str());
    return 1;
}

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool ReceiveExactly(int fd, unsigned char* bytes, size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, bytes, count, 0);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool SendNumber(int fd, uint32_t value) {
    unsigned char bytes[4];
    download::PutUint32(bytes, value);
    return send(fd, bytes, 4, MSG_NOSIGNAL) == 4;
}

// Go-ahead, version, header, offset 0: the player is then in the file data. Blocking, as the
// patcher's own socket.
bool Handshake(int fd, uint32_t& size) {
    unsigned char reply[2500];
    if (!ReceiveExactly(fd, reply, 1) || !SendNumber(fd, 100)) return false;
    ssize_t got = recv(fd, reply, sizeof reply, 0);
    download::Reply decoded = download::DecodeReply(reply, got > 0 ? static_cast<size_t>(got) : 0);
    if (decoded.kind != download::ReplyKind::FileHeader || !SendNumber(fd, 0)) return false;
    size = decoded.header.size;
    return true;
}

struct ServerUse {
    double cpuSeconds = 0;
    long rssKb = 0, peakKb = 0;
    int threads = 0;
};

ServerUse ReadUse(pid_t pid) {
    ServerUse use;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    use.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) use.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) use.peakKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) use.threads = std::atoi(line.c_str() + 8);
    }
    return use;
}

// The one too many, knocking while all the others receive: the time from its connect to the
// whole refusal; -1 when it was not "server full".
double KnockWhenFull(uint16_t port) {
    const Clock::time_point knock = Clock::now();
    int extra = Connect(port);
    unsigned char refusal[2500];
    ssize_t got = extra >= 0 ? recv(extra, refusal, sizeof refusal, 0) : -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - knock).count();
    if (extra >= 0) close(extra);
    download::Reply refused = download::DecodeReply(refusal, got > 0 ? static_cast<size_t>(got) : 0);
    return refused.kind == download::ReplyKind::Refusal && refused.refusal.reason == download::kServerFull ? ms : -1;
}

struct Player {
    int fd = -1;
    uint32_t size = 0;
    uint64_t received = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: patchserver_load_bench SERVER [--players N] [--kilobytes K]");
    int players = 2000;
    long kilobytes = 2000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--players") == 0) players = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--kilobytes") == 0) kilobytes = std::atol(argv[i + 1]);
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(players) + 64) return Fail("too few file descriptors allowed");

    char folder[] = "/tmp/elk-load-XXXXXX";
    if (!mkdtemp(folder)) return Fail("no temporary folder");
    std::vector<char> patch(static_cast<size_t>(kilobytes) * 1000);
    for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<char>(i * 131 + i / 977);
    std::ofstream(std::string(folder) + "/100to101.rtp", std::ios::binary)
        .write(patch.data(), static_cast<std::streamsize>(patch.size()));
    std::ofstream(std::string(folder) + "/index.txt") << "100 100to101.rtp 101\n";

    const std::string limit = std::to_string(players);
    std::vector<std::string> words = {argv[1], "--port",        "0",  "--folder", folder, "--max-connections",
                                      limit,   "--per-address", limit};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return Fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (std::string(folder) + "/server.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t server = -1;
    if (posix_spawn(&server, args[0], &actions, nullptr, args.data(), environ) != 0)
        return Fail("cannot start the server");
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    unsigned port = 0;
    if (std::fscanf(lines, "listening on port %u", &port) != 1) return Fail("the server did not start");

    const ServerUse idle = ReadUse(server);
    std::vector<Player> all(static_cast<size_t>(players));
    for (Player& player : all) {
        player.fd = Connect(static_cast<uint16_t>(port));
        if (player.fd < 0 || !Handshake(player.fd, player.size)) return Fail("a player did not get the file header");
        fcntl(player.fd, F_SETFL, O_NONBLOCK);
    }

    // Each player receives once at its due time, then is due again 10 ms later (the patcher's
    // pause); with nothing to read yet it looks again after 1 ms, as its blocking receive would
    // return at once when data arrives.
    using Due = std::pair<Clock::time_point, size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> schedule;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < all.size(); ++i) schedule.push({start, i});
    std::vector<char> buffer(2500);
    size_t done = 0;
    uint64_t bytes = 0;
    double lateMs = 0;
    long receives = 0;
    double refusalMs = -1;
    while (done < all.size()) {
        if (refusalMs < 0 && Clock::now() - start > std::chrono::seconds(1)) {
            refusalMs = KnockWhenFull(static_cast<uint16_t>(port));
            if (refusalMs < 0) return Fail("the connection beyond the limit was not refused with reason 2");
        }
        Due due = schedule.top();
        schedule.pop();
        Clock::time_point now = Clock::now();
        if (due.first > now) {
            std::this_thread::sleep_until(due.first);
            now = Clock::now();
        }
        lateMs += std::chrono::duration<double, std::milli>(now - due.first).count();
        ++receives;
        Player& player = all[due.second];
        ssize_t n = recv(player.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            player.received += static_cast<uint64_t>(n);
            bytes += static_cast<uint64_t>(n);
            if (player.received == player.size) {
                close(player.fd);  // the patcher's close confirms the end
                ++done;
                continue;
            }
            schedule.push({now + std::chrono::milliseconds(10), due.second});
        } else if (n < 0 && errno == EAGAIN) {
            schedule.push({now + std::chrono::milliseconds(1), due.second});
        } else {
            return Fail("a player lost its connection");
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const ServerUse busy = ReadUse(server);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::string command = std::string("rm -rf ") + folder;
    (void)std::system(command.c_str());

    const double paced = players * 2500.0 / 0.010;  // what the patcher's pacing allows at most
    std::printf("players                 %d, each %ld kB, at 2,500 bytes per receive and 10 ms between\n", players,
                kilobytes);
    std::printf("transfer time           %.2f s\n", seconds);
    std::printf("aggregate throughput    %.1f MB/s (pacing allows at most %.1f MB/s)\n", bytes / seconds / 1e6,
                paced / 1e6);
    std::printf("per player              %.1f kB/s (pacing allows at most 250 kB/s)\n",
                bytes / seconds / players / 1e3);
    std::printf("client lateness         %.2f ms per receive on average (the simulation's own lag)\n",
                lateMs / receives);
    std::printf("server CPU              %.2f s for %.0f MB (%.1f%% of one core)\n", busy.cpuSeconds - idle.cpuSeconds,
                bytes / 1e6, 100.0 * (busy.cpuSeconds - idle.cpuSeconds) / seconds);
    std::printf("server memory           RSS %ld kB at the end, peak %ld kB, idle %ld kB; %d thread(s)\n", busy.rssKb,
                busy.peakKb, idle.rssKb, busy.threads);
    std::printf("refusal of player %d    %.3f ms from connect to the whole \"server full\"\n", players + 1, refusalMs);
    return 0;
}
