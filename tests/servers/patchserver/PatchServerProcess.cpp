/*
 * Launches the patch server found at ELK_PATCHSERVER, learns its port from the line it prints, and
 * talks to it through plain sockets. A test builds a PatchServerProcess first and hands its Port()
 * to one or more TestClient objects, which take the go-ahead byte, send a version and pass through
 * ReadReply. Start and socket failures are not thrown: they show as port 0, a false result or too
 * few bytes, so the caller has to check.
 */
#include "PatchServerProcess.h"

#include "download/ReplyCodec.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

extern char** environ;

PatchServerProcess::PatchServerProcess(const std::vector<std::string>& options, const std::string& logFile) {
    std::vector<std::string> words = {ELK_PATCHSERVER, "--port", "0", "--lifetime", "600"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must stay unchanged until posix_spawn
    // has run.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!logFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, a server that exits without printing would never
    // give end of file, and fscanf would wait for ever.
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    unsigned port = 0;
    if (lines != nullptr && std::fscanf(lines, "listening on port %u", &port) == 1) port_ = static_cast<uint16_t>(port);
    if (lines != nullptr) std::fclose(lines);
}

PatchServerProcess::~PatchServerProcess() {
    // Given a pid of -1, kill would signal every process this user may signal; Wait sets that
    // value once the child is reaped.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

void PatchServerProcess::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

int PatchServerProcess::Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestClient::TestClient(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) fd_ = fd;
    else close(fd);
}

TestClient::~TestClient() {
    if (fd_ >= 0) close(fd_);
}

bool TestClient::Send(const std::vector<unsigned char>& bytes) {
    // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that ends the
    // whole test program.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool TestClient::SendUint32(uint32_t value) {
    std::vector<unsigned char> bytes(4);
    download::PutUint32(bytes.data(), value);
    return Send(bytes);
}

std::vector<unsigned char> TestClient::Receive(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t have = 0;
    while (have < count) {
        ssize_t got = recv(fd_, bytes.data() + have, count - have, 0);
        // Zero means the server closed, a negative value an error or the 30 seconds passed; what
        // came before is kept.
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

std::vector<unsigned char> TestClient::ReceiveAll() {
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    ssize_t got;
    while ((got = recv(fd_, chunk, sizeof chunk, 0)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

bool TestClient::AnythingWithin(int ms) {
    pollfd waiting{fd_, POLLIN, 0};
    // A close by the server also counts as readable, while a descriptor of -1 is ignored by poll
    // and gives false.
    return poll(&waiting, 1, ms) > 0;
}

download::Reply ReadReply(TestClient& client) {
    std::vector<unsigned char> bytes;
    download::Reply reply;
    while (reply.kind == download::ReplyKind::NeedMore) {
        std::vector<unsigned char> more = client.Receive(1);
        // The reply stays NeedMore when the stream ends early, so callers compare its kind.
        if (more.empty()) break;
        bytes.push_back(more[0]);
        reply = download::DecodeReply(bytes.data(), bytes.size());
    }
    return reply;
}

std::string MakePatchFolder(const testsupport::TempFolder& folder, const std::string& index,
                            const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files) {
    folder.Write("index.txt", index);
    for (const auto& [file, bytes] : files) folder.Write(file, std::string(bytes.begin(), bytes.end()));
    return folder.Path().string();
}

std::vector<unsigned char> PatternBytes(std::size_t count, unsigned seed) {
    std::vector<unsigned char> bytes(count);
    // The i / 251 term breaks the repeat every 256 bytes: with seed 1, byte 0 is 7 and byte 256 is
    // 8.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}
