// A patch from the reference patch server over loopback, fetched by a native client that keeps
// the patcher's pacing: receives of at most 2,500 bytes, each written to a file and followed by
// the 10 ms pause of the patcher's empty send. Reports the rate reached against the rate that
// pacing allows, and the CPU time per MB of the client and of the server.
//
//   download_pacing_bench [--megabytes N] [--no-pause]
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
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// User and system time added, with the microsecond parts joined before the division: 1 s 700,000
// us and 0 s 500,000 us give 2.2 s.
double CpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Fail(const char* what) {
    std::fprintf(stderr, "download_pacing_bench: %s\n", what);
    return 1;
}

// A stream may deliver fewer bytes than asked for, so this loops until count is used up. An error
// or a closed connection gives false, with the bytes so far left in the buffer.
bool ReceiveExactly(int fd, unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = recv(fd, bytes, count, 0);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = 20;
    bool pause = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) megabytes = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--no-pause") == 0) pause = false;
    }
    // Megabytes are 10^6 bytes, as in the report. The product is 32-bit, so N must lie between 0
    // and 4294.
    const uint32_t size = static_cast<uint32_t>(megabytes) * 1000000u;
    std::string folder = "/tmp/elk-bench-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    {
        std::vector<char> bytes(size);
        // The first term alone repeats every 256 bytes; i / 977 shifts the pattern by one every
        // 977 bytes.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 977);
        // Both streams are temporaries, closed at the end of their statement, so the files are
        // complete before the server starts.
        std::ofstream(folder + "/bench.rtp", std::ios::binary).write(bytes.data(), size);
        std::ofstream(folder + "/index.txt") << "100 bench.rtp 101\n";
    }

    int out[2];
    if (pipe(out) != 0) return Fail("no pipe");
    std::vector<std::string> words = {ELK_PATCHSERVER, "--port", "0", "--folder", folder, "--lifetime", "900"};
    std::vector<char*> args;
    // These pointers lead into words, which must stay unchanged until the spawn.
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    pid_t server = -1;
    int spawned = posix_spawn(&server, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits early gives end of file below
    // instead of an endless wait.
    close(out[1]);
    close(devnull);
    if (spawned != 0) return Fail("cannot start the patch server");
    unsigned port = 0;
    std::FILE* lines = fdopen(out[0], "r");
    // Port 0 lets the system choose, so the number comes from the server's first line. Waiting for
    // it also keeps the connect from coming too early.
    if (std::fscanf(lines, "listening on port %u", &port) != 1) return Fail("the patch server did not start");

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fail("cannot connect");

    // CPU and clock readings start here, leaving out the making of the patch and the server's
    // start.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    unsigned char buffer[download::kReplyCapacity];
    unsigned char number[4];
    if (!ReceiveExactly(fd, buffer, 1)) return Fail("no go-ahead");
    download::PutUint32(number, 100);
    send(fd, number, 4, 0);
    std::size_t pending = 0;
    download::Reply reply;
    // The reply can arrive in pieces, so each receive appends to the buffer and everything
    // gathered so far is decoded again.
    while (reply.kind == download::ReplyKind::NeedMore) {
        ssize_t got = recv(fd, buffer + pending, sizeof buffer - pending, 0);
        if (got <= 0) return Fail("no reply");
        pending += static_cast<std::size_t>(got);
        reply = download::DecodeReply(buffer, pending);
    }
    if (reply.kind != download::ReplyKind::FileHeader) return Fail("refused");
    std::string target = folder + "/received.rtp";
    std::FILE* file = std::fopen(target.c_str(), "wb");
    download::PutUint32(number, 0);
    send(fd, number, 4, 0);
    uint64_t received = 0, chunks = 0;
    while (received < reply.header.size) {
        // The last receive asks only for what is left: at a capacity of 2,500, a 6,000-byte file
        // takes at least three, the last of 1,000.
        std::size_t want = std::min<uint64_t>(sizeof buffer, reply.header.size - received);
        ssize_t got = recv(fd, buffer, want, 0);
        // A broken transfer still goes on to the report, marked INCOMPLETE, and to the cleanup.
        if (got <= 0) break;
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), file);
        received += static_cast<uint64_t>(got);
        ++chunks;
        // The pause follows the last chunk too. At 2,500 bytes a chunk, 20 MB make 8,000 pauses,
        // at least 80 s.
        if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closing before the clock is read counts the flush of buffered data in the time.
    std::fclose(file);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    close(fd);
    kill(server, SIGTERM);
    // RUSAGE_CHILDREN covers only children that have ended and been waited for, so the server must
    // be stopped first. Its figure spans its whole life, startup included.
    waitpid(server, nullptr, 0);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);

    double mb = received / 1e6;
    // For a capacity of 2,500 bytes this is 0.25 MB/s.
    double bound = download::kReplyCapacity / 0.010 / 1e6;  // MB/s with full chunks and a 10 ms pause
    std::printf("patch           %.1f MB in %llu chunks (%.0f bytes a chunk)%s\n", mb,
                static_cast<unsigned long long>(chunks), chunks ? double(received) / chunks : 0.0,
                received == size ? "" : "  INCOMPLETE");
    std::printf("time            %.2f s\n", seconds);
    std::printf("rate            %.3f MB/s\n", mb / seconds);
    if (pause) std::printf("pacing bound    %.3f MB/s (rate is %.1f%% of it)\n", bound, 100 * mb / seconds / bound);
    std::printf("client CPU      %.2f ms per MB\n", 1000 * (CpuSeconds(after) - CpuSeconds(before)) / mb);
    std::printf("server CPU      %.2f ms per MB\n", 1000 * CpuSeconds(children) / mb);
    std::remove(target.c_str());
    std::remove((folder + "/bench.rtp").c_str());
    std::remove((folder + "/index.txt").c_str());
    // rmdir takes only an empty folder, hence the three removals before it.
    rmdir(folder.c_str());
    return received == size ? 0 : 1;
}
