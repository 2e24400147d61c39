// A scripted patch server on a loopback socket, run on a thread of the test process: it accepts
// one connection and plays its steps in order, recording what the patcher sent. The same on the
// host and under Wine, so that the stream connection is tried over both systems' sockets.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class StreamLink;

struct PeerStep {
    enum Kind { Send, Receive, Pause, Close, HoldUntilClosed } kind;
    std::vector<unsigned char> bytes;  // Send
    int count = 0;                     // Receive: bytes; Pause: milliseconds
};

PeerStep SendBytes(std::vector<unsigned char> bytes);
PeerStep ReceiveBytes(int count);
PeerStep PauseMs(int ms);
PeerStep CloseNow();
PeerStep HoldUntilClosed();
// Appends sends of `piece` bytes each, the last one shorter.
void SendInPieces(std::vector<PeerStep>& steps, const std::vector<unsigned char>& bytes, std::size_t piece);

class LoopbackPeer {
public:
    explicit LoopbackPeer(std::vector<PeerStep> steps);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return port_; }
    // Waits for the script to end (the test must make it end: the patcher closes its side).
    void Join();
    // Everything the patcher sent, in order, as read by the Receive and HoldUntilClosed steps.
    const std::vector<unsigned char>& Received() const { return received_; }
    bool Accepted() const { return accepted_; }

private:
    void Play();

    std::uintptr_t listener_ = 0;
    uint16_t port_ = 0;
    std::vector<PeerStep> steps_;
    std::vector<unsigned char> received_;
    bool accepted_ = false;
    std::thread thread_;
};

// The patcher's side for a test: the link connected to 127.0.0.1 as the patch loop connects it.
bool ConnectLink(StreamLink& link, uint16_t port);
// A port on which nothing listens.
uint16_t ClosedPort();
