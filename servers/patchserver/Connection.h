// One patcher's connection on the server's event loop. The steps of the stream protocol are its
// states, each with a deadline, so that a peer that sends slowly or not at all holds its slot
// for a bounded time; the file data goes by sendfile from the page cache, so a connection holds
// no buffer of its own. The patcher paces itself (one receive of 2,500 bytes, then 10 ms):
// the socket's flow control carries that pace back here, and nothing is paced on this side.
#pragma once

#include "PatchIndex.h"
#include "ServerOptions.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Takes ownership of the non-blocking socket `fd`.
    Connection(int fd, int id, std::string peer, std::string address, const ServerOptions& options,
               Clock::time_point now);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The first step: the go-ahead (or, with --silent, nothing).
    void Open();

    // Each returns false when the connection is over and is to be closed.
    bool OnReadable(const PatchIndex& index, Clock::time_point now);
    bool OnWritable(Clock::time_point now);
    bool OnTimer(Clock::time_point now);

    bool WantsWrite() const { return state_ == State::Reply || state_ == State::Data; }
    int Fd() const { return fd_; }
    const std::string& Address() const { return address_; }

private:
    enum class State { Silent, Reply, Version, Offset, Data, Closing };

    void Log(const std::string& text) const;
    void Refuse(uint8_t reason, const std::string& why, Clock::time_point now);
    void Enter(State state, Clock::time_point now);
    bool ReadNumber(uint32_t& value, Clock::time_point now, bool& over);
    bool Answer(uint32_t version, const PatchIndex& index, Clock::time_point now);
    bool SendReply(Clock::time_point now);
    bool SendData(Clock::time_point now);
    void FinishSending(Clock::time_point now);
    bool Close(const std::string& how);

    int fd_;
    int id_;
    std::string peer_, address_;
    const ServerOptions& options_;
    State state_ = State::Silent;
    State afterReply_ = State::Closing;
    Clock::time_point born_, deadline_, lastProgress_;

    std::vector<unsigned char> reply_;
    std::size_t replySent_ = 0;
    unsigned char number_[4] = {};
    std::size_t numberHave_ = 0;

    // The transfer: what is served, and how far it got.
    int file_ = -1;
    std::string transfer_;
    uint32_t size_ = 0, offset_ = 0;
    long long sent_ = 0;
    bool allSent_ = false;
    std::size_t drained_ = 0;
};
