// Runs the reference patch server as a child process for a test and talks to it over loopback.
#pragma once

#include "download/ReplyCodec.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

class PatchServerProcess {
public:
    // Starts the server with --port 0 and the given options; Port() is 0 when it did not start.
    // With a `logFile` its log (stderr) goes there.
    explicit PatchServerProcess(const std::vector<std::string>& options, const std::string& logFile = "");
    ~PatchServerProcess();
    PatchServerProcess(const PatchServerProcess&) = delete;
    PatchServerProcess& operator=(const PatchServerProcess&) = delete;

    uint16_t Port() const { return port_; }
    void Signal(int signal) const;
    // Waits for the server's end: its exit code, or -1 when a signal ended it.
    int Wait();

private:
    int pid_ = -1;
    uint16_t port_ = 0;
};

// A blocking loopback client with a generous receive time-out, so a test that goes wrong fails
// instead of hanging.
class TestClient {
public:
    explicit TestClient(uint16_t port);
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::vector<unsigned char>& bytes);
    bool SendUint32(uint32_t value);
    // Exactly `count` bytes, or fewer when the server closed or the time-out passed.
    std::vector<unsigned char> Receive(std::size_t count);
    // Everything until the server closes.
    std::vector<unsigned char> ReceiveAll();
    // Whether any byte arrives within `ms`; used only to show that nothing is sent.
    bool AnythingWithin(int ms);

private:
    int fd_ = -1;
};

// The server's reply, read a byte at a time so that nothing after it is taken.
download::Reply ReadReply(TestClient& client);

// Writes a patch folder into `folder`: files and an index text. Returns the folder's path.
std::string MakePatchFolder(const testsupport::TempFolder& folder, const std::string& index,
                            const std::vector<std::pair<std::string, std::vector<unsigned char>>>& files);
std::vector<unsigned char> PatternBytes(std::size_t count, unsigned seed);
