// What a stranger costs the reference master: its memory (RSS) and the real requests it still
// answers while a flood runs, and how many bytes it sends to an address that only ever sent it one
// request. Host only (POSIX sockets and /proc); the floods come from loopback addresses 127.x.y.z,
// which all reach the master bound on 127.0.0.1.
//
//   master_flood_bench MASTER [acks|fragments|spoofed|amplification]...
//
// Each flood runs against a fresh master for 15 s. Meanwhile a patcher-like client sends a version
// request from a new port every 700 ms (a little faster than one patcher asks) and counts those
// answered within 700 ms: each is a first request, answered once, without resends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WireBytes.h"
#include "transport/DatagramEndpoint.h"
#include "transport/DatagramHeader.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kFloodSeconds = 15;
constexpr milliseconds kRequestEvery{700};

sockaddr_in Address(const char* dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(dotted);
    return address;
}

// The request as the patcher puts it on the wire: one reliable datagram.
Bytes VersionRequest(uint32_t sequence) {
    const Bytes payload = ScrambledVersionRequest();
    return Datagram(DatagramHeader::RELIABLE, static_cast<uint16_t>(DatagramHeader::SIZE + payload.size()), sequence, 0,
                    payload);
}

int OpenSocket(const char* dotted) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = Address(dotted, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("flood socket");
        std::exit(1);
    }
    return fd;
}

void SendRaw(int fd, const Bytes& bytes, const sockaddr_in& to) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Calls send(i) rate times a second, spread over the second, until the deadline.
void Paced(int rate, Clock::time_point until, const std::function<void(long)>& send) {
    const Clock::time_point start = Clock::now();
    long done = 0;
    while (Clock::now() < until) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long due = static_cast<long>(elapsed * rate);
        for (; done < due; ++done) send(done);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

class Master {
public:
    explicit Master(const std::string& path, const std::vector<std::string>& extra) {
        char logName[] = "/tmp/master-flood-XXXXXX";
        const int log = ::mkstemp(logName);
        logPath = logName;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
            std::vector<std::string> args{path, "--port", "0"};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            std::_Exit(127);
        }
        ::close(log);
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::this_thread::sleep_for(milliseconds(10));
            std::ifstream in(logPath);
            std::string word;
            while (in >> word)
                if (word == "port" && (in >> port)) break;
        }
        if (port == 0) {
            std::fprintf(stderr, "master did not start\n");
            std::exit(1);
        }
    }

    ~Master() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::unlink(logPath.c_str());
    }

    sockaddr_in Address() const { return ::Address("127.0.0.1", static_cast<uint16_t>(port)); }

    // VmRSS or VmHWM of the master, in KB.
    long Memory(const char* field) const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        const std::string prefix = std::string(field) + ":";
        while (std::getline(status, line))
            if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
        return -1;
    }

    // The requests the master logged as answered.
    long Answered() const {
        std::ifstream in(logPath);
        std::string line;
        long count = 0;
        while (std::getline(in, line))
            if (line.find(": answered") != std::string::npos) ++count;
        return count;
    }

private:
    pid_t pid = -1;
    int port = 0;
    std::string logPath;
};

// The patcher-like client: a new endpoint (new port) per request, as a patcher that restarts.
std::mutex answerMutex;
std::condition_variable answerArrived;
int answers = 0;

void OnAnswer(sockaddr_in, const unsigned char*, int32_t) {
    std::lock_guard<std::mutex> guard(answerMutex);
    ++answers;
    answerArrived.notify_all();
}

struct RealRequests {
    int sent = 0;
    int answered = 0;
};

RealRequests AskRepeatedly(const sockaddr_in& master, Clock::time_point until) {
    RealRequests result;
    for (Clock::time_point next = Clock::now(); next < until; next += kRequestEvery) {
        std::this_thread::sleep_until(next);
        DatagramEndpoint endpoint;
        if (!endpoint.Start(OnAnswer, 0, "127.0.0.1")) break;
        const Bytes request = ScrambledVersionRequest();
        std::unique_lock<std::mutex> guard(answerMutex);
        answers = 0;
        endpoint.SendTo(master, request.data(), static_cast<int>(request.size()), 1000, 5);
        ++result.sent;
        if (answerArrived.wait_until(guard, next + kRequestEvery, [] { return answers > 0; })) ++result.answered;
    }
    return result;
}

using Flood = std::function<void(const sockaddr_in& master, Clock::time_point until)>;

void RunFlood(const char* name, const std::string& masterPath, const Flood& flood) {
    Master master(masterPath, {});
    std::this_thread::sleep_for(milliseconds(200));
    const long before = master.Memory("VmRSS");
    const Clock::time_point until = Clock::now() + std::chrono::seconds(kFloodSeconds);
    std::thread flooder([&] { flood(master.Address(), until); });
    RealRequests real;
    std::thread asker([&] { real = AskRepeatedly(master.Address(), until); });
    long peak = before;
    while (Clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(100));
        peak = std::max(peak, master.Memory("VmRSS"));
    }
    flooder.join();
    asker.join();
    std::printf(
        "%-10s RSS %6.1f MB before, %6.1f MB peak during, %6.1f MB at the end; real requests answered "
        "%d of %d; master logged %ld answers\n",
        name, before / 1024.0, peak / 1024.0, master.Memory("VmRSS") / 1024.0, real.answered, real.sent,
        master.Answered());
}

// 50,000 acknowledgements a second from one source, each for a sequence the master never sent.
void AckFlood(const sockaddr_in& master, Clock::time_point until) {
    const int fd = OpenSocket("127.0.0.2");
    Paced(50000, until, [&](long i) { SendRaw(fd, Datagram(DatagramHeader::ACK, 0, 0x80000000u + i, 0), master); });
    ::close(fd);
}

// 900 bare fragments a second from one source, each the last (empty) fragment of a new
// 64,780-byte message: 64,768 payload bytes are 64 full fragments and a bare 65th.
void FragmentFlood(const sockaddr_in& master, Clock::time_point until) {
    const int fd = OpenSocket("127.0.0.3");
    Paced(900, until, [&](long i) {
        const auto id = static_cast<uint32_t>(1000000 + 100 * i);
        SendRaw(fd, Datagram(DatagramHeader::FRAGMENT | 64, 64780, id + 64, id), master);
    });
    ::close(fd);
}

// 2,000 version requests a second, each from a new source: a new port on one of 4,096 loopback
// addresses, never acknowledging the answer.
void SpoofedFlood(const sockaddr_in& master, Clock::time_point until) {
    Paced(2000, until, [&](long i) {
        char dotted[32];
        std::snprintf(dotted, sizeof dotted, "127.4.%ld.%ld", (i / 250) % 16, 1 + i % 250);
        const int fd = OpenSocket(dotted);
        SendRaw(fd, VersionRequest(static_cast<uint32_t>(i)), master);
        ::close(fd);
    });
}

// Requests whose source claims to be one victim address, which never acknowledges: a single one,
// and 100 a second for 10 s from 50 of the victim's ports in turn; the bytes that reach the
// victim until 7 s after the last request, against the bytes of the requests.
void AmplificationOf(const std::string& masterPath, int patchServers, int requests) {
    constexpr int kVictimPorts = 50;
    std::vector<std::string> extra;
    for (int i = 0; i < patchServers; ++i) {
        extra.push_back("--patch-server");
        extra.push_back("patch" + std::to_string(i) + ".eldmark.example:11679");
    }
    Master master(masterPath, extra);
    std::vector<int> victim;
    for (int i = 0; i < kVictimPorts; ++i) {
        victim.push_back(OpenSocket("127.0.0.5"));
        ::fcntl(victim.back(), F_SETFL, O_NONBLOCK);
    }
    long sentBytes = 0;
    long bytes = 0;
    long datagrams = 0;
    auto drain = [&] {
        unsigned char buffer[2048];
        for (int fd : victim)
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                bytes += got;
                ++datagrams;
            }
    };
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        std::this_thread::sleep_until(start + milliseconds(10 * i));
        const Bytes request = VersionRequest(static_cast<uint32_t>(1000 + i));
        SendRaw(victim[static_cast<size_t>(i % kVictimPorts)], request, master.Address());
        sentBytes += static_cast<long>(request.size());
        drain();
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(7);
    while (Clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(5));
        drain();
    }
    for (int fd : victim) ::close(fd);
    std::printf("amplification, %2d patch servers, %4d requests of %ld bytes: %ld datagrams of %ld bytes back, %.1fx\n",
                patchServers, requests, sentBytes, datagrams, bytes, static_cast<double>(bytes) / sentBytes);
}

void Amplification(const std::string& masterPath, int patchServers) {
    AmplificationOf(masterPath, patchServers, 1);
    AmplificationOf(masterPath, patchServers, 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: master_flood_bench MASTER [acks|fragments|spoofed|amplification]...\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::signal(SIGPIPE, SIG_IGN);
    const std::string master = argv[1];
    std::vector<std::string> chosen(argv + 2, argv + argc);
    if (chosen.empty()) chosen = {"acks", "fragments", "spoofed", "amplification"};
    for (const std::string& name : chosen) {
        if (name == "acks") RunFlood("acks", master, AckFlood);
        else if (name == "fragments") RunFlood("fragments", master, FragmentFlood);
        else if (name == "spoofed") RunFlood("spoofed", master, SpoofedFlood);
        else if (name == "amplification") {
            Amplification(master, 0);
            Amplification(master, 20);
        } else {
            std::fprintf(stderr, "unknown flood %s\n", name.c_str());
            return 2;
        }
    }
    return 0;
}
