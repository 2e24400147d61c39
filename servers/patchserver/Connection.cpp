/*
 * Serves one patcher over one socket: a go-ahead byte, the patcher's version, a file header or a
 * refusal, the resume offset, then the file from that offset. state_ decides what a readable,
 * writable or timer event does, and afterReply_ names the step that follows a reply. Handlers keep
 * their progress in members and return when the socket would block, so the next event continues
 * there. A handler returns false when the connection is finished, and the descriptors are closed
 * by the destructor.
 */
#include "Connection.h"

#include "ServerLog.h"

#include "download/ReplyCodec.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What a peer may send beyond the protocol's two numbers before it is cut off: enough for a
// confused client, too little to keep a slot busy reading.
constexpr std::size_t kDrainLimit = 4096;

}  // namespace

// born_ stays fixed for the limit on the whole connection, while deadline_ and lastProgress_ move
// on with the steps.
Connection::Connection(int fd, int id, std::string peer, std::string address, const ServerOptions& options,
                       Clock::time_point now)
    : fd_(fd),
      id_(id),
      peer_(std::move(peer)),
      address_(std::move(address)),
      options_(options),
      born_(now),
      deadline_(now),
      lastProgress_(now) {}

// Owns the socket and the patch file; a negative file_ means that none is open.
Connection::~Connection() {
    if (file_ >= 0) close(file_);
    close(fd_);
}

void Connection::Log(const std::string& text) const { LogConnection(LogLevel::Info, id_, peer_, text); }

// Each step entered here gets a full phase of time: with phaseSeconds 30, a step entered at second
// 100 is late from second 130.
void Connection::Enter(State state, Clock::time_point now) {
    state_ = state;
    deadline_ = now + std::chrono::seconds(options_.phaseSeconds);
    lastProgress_ = now;
}

// Only prepares the go-ahead; SendReply sends it on the first writable event. The silent state
// sets no phase deadline, so only the limit on the whole connection ends it.
void Connection::Open() {
    if (options_.silent) {
        Log("silent: no answer");
        state_ = State::Silent;
    } else {
        reply_ = {1};  // the go-ahead: one byte, whose value the patcher does not examine
        afterReply_ = State::Version;
        Enter(State::Reply, born_);
    }
}

// Only prepares the refusal; the caller follows with SendReply. Closing comes next, so no offset
// is awaited after it.
void Connection::Refuse(uint8_t reason, const std::string& why, Clock::time_point now) {
    reply_ = download::EncodeRefusal({reason, options_.alternatives});
    replySent_ = 0;
    afterReply_ = State::Closing;
    Log("refused with reason " + std::to_string(reason) + " (" + why + "), " +
        std::to_string(options_.alternatives.size()) + " alternative(s)");
    Enter(State::Reply, now);
}

bool Connection::OnWritable(Clock::time_point now) {
    if (state_ == State::Reply) return SendReply(now);
    if (state_ == State::Data) return SendData(now);
    return true;
}

bool Connection::SendReply(Clock::time_point now) {
    while (replySent_ < reply_.size()) {
        // A send may take part of the reply; replySent_ marks where the next one goes on.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        ssize_t sent = send(fd_, reply_.data() + replySent_, reply_.size() - replySent_, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (sent <= 0) return Close(std::string("cannot send: ") + std::strerror(errno));
        replySent_ += static_cast<std::size_t>(sent);
    }
    reply_.clear();
    replySent_ = 0;
    // After a refusal only the sending side is shut: the patcher sees the end of the reply, and
    // its own close can still be read.
    if (afterReply_ == State::Closing) shutdown(fd_, SHUT_WR);
    Enter(afterReply_, now);
    return true;
}

// Reads only the bytes of the number still missing, so the next step's bytes stay in the socket.
bool Connection::ReadNumber(uint32_t& value, Clock::time_point now, bool& over) {
    // The function returns false both for a number still incomplete and for a connection that
    // ended; over tells the caller which.
    over = false;
    ssize_t got = recv(fd_, number_ + numberHave_, sizeof number_ - numberHave_, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (got <= 0) {
        over = true;
        Close(state_ == State::Version ? "no version received" : "no resume offset received");
        return false;
    }
    // deadline_ is not moved, so a number sent byte by byte must still be complete within the
    // phase.
    lastProgress_ = now;
    numberHave_ += static_cast<std::size_t>(got);
    if (numberHave_ < sizeof number_) return false;
    // Cleared so that the resume offset starts at the first byte of number_ after the version has
    // used it.
    numberHave_ = 0;
    value = download::GetUint32(number_);
    return true;
}

bool Connection::OnReadable(const PatchIndex& index, Clock::time_point now) {
    uint32_t value = 0;
    bool over = false;
    if (state_ == State::Version) {
        if (ReadNumber(value, now, over)) return Answer(value, index, now);
        return !over;
    }
    if (state_ == State::Offset) {
        if (!ReadNumber(value, now, over)) return !over;
        offset_ = value;
        transfer_ += ", offset " + std::to_string(offset_);
        // An offset equal to the size is allowed: nothing is left to send, and SendData finishes
        // at once.
        if (offset_ > size_) return Close(transfer_ + ": offset past the end, closed");
        Enter(State::Data, now);
        return SendData(now);
    }
    // In any other step the patcher has nothing to say: a close, or bytes read away up to a bound.
    unsigned char sink[512];
    ssize_t got = recv(fd_, sink, sizeof sink, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) {
        const bool reset = got < 0;
        // transfer_ is filled only when a file is served, so an empty one means the patcher left
        // before that or after a refusal.
        if (transfer_.empty()) return Close("left");
        std::string how = transfer_ + ", sent " + std::to_string(sent_);
        if (!allSent_) return Close(how + (reset ? ", reset by the patcher" : ", the patcher left before the end"));
        int unsent = 0;
        // Bytes still queued were never acknowledged: the patcher left without them.
        if (reset || ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent > 0)
            return Close(how + ", the patcher left before it received the end");
        // With size 1000 and offset 400, 600 bytes sent are complete; if --close-after stopped at
        // 200, the sum is 600 and the file was closed midway.
        return Close(how + (offset_ + sent_ == size_ ? ", complete" : ", closed mid-file"));
    }
    // The count runs over the whole connection, not per read; exactly kDrainLimit bytes are still
    // accepted.
    drained_ += static_cast<std::size_t>(got);
    if (drained_ > kDrainLimit) return Close("sent more than the protocol has, cut off");
    return true;
}

// Chooses between a refusal and a file header, then tries to send at once instead of waiting for a
// writable event.
bool Connection::Answer(uint32_t version, const PatchIndex& index, Clock::time_point now) {
    if (options_.outOfDate) {
        Refuse(download::kNotUpToDate, "version " + std::to_string(version) + ", not up to date", now);
        return SendReply(now);
    }
    const PatchEntry* entry = index.Find(version);
    if (entry == nullptr) {
        Refuse(download::kNoValidPatch, "version " + std::to_string(version) + " has no patch", now);
        return SendReply(now);
    }
    const std::string path = options_.folder + "/" + entry->fileName;
    file_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // The size is held in 32 bits, so a file above 4294967295 bytes is refused like one that
    // cannot be opened.
    if (file_ < 0 || fstat(file_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFFLL) {
        LogConnection(LogLevel::Error, id_, peer_,
                      "cannot serve " + path + ": " + (file_ < 0 ? std::strerror(errno) : "not a plain file"));
        if (file_ >= 0) close(file_);
        // Reset so that the destructor does not close the descriptor again and OnTimer sees that
        // no file is being served.
        file_ = -1;
        Refuse(download::kNoValidPatch, "file unusable", now);
        return SendReply(now);
    }
    // Fixed from here on: bytes added to the file later are not sent.
    size_ = static_cast<uint32_t>(info.st_size);
    transfer_ = "version " + std::to_string(version) + " -> " + entry->fileName + " (" +
                std::to_string(entry->targetVersion) + "), size " + std::to_string(size_);
    reply_ = download::EncodeFileHeader({entry->targetVersion, size_, entry->fileName});
    afterReply_ = State::Offset;
    Enter(State::Reply, now);
    return SendReply(now);
}

bool Connection::SendData(Clock::time_point now) {
    for (;;) {
        // With size 1000, offset 400 and 100 sent, 500 are left; a chunk of 256 makes the piece
        // 256, and a closeAfter of 150 cuts it to 50.
        long long left = static_cast<long long>(size_) - offset_ - sent_;
        long long piece = std::min<long long>(left, options_.chunk);
        if (options_.closeAfter >= 0) piece = std::min(piece, options_.closeAfter - sent_);
        if (piece <= 0) {
            FinishSending(now);
            return true;
        }
        // Worked out anew from sent_ on each pass; as sendfile is given a position, it leaves the
        // file's own offset alone.
        off_t position = static_cast<off_t>(offset_) + sent_;
        ssize_t sent = sendfile(fd_, file_, &position, static_cast<std::size_t>(piece));
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (sent < 0 && (errno == ECONNRESET || errno == EPIPE))
            return Close(transfer_ + ", sent " + std::to_string(sent_) + ", the patcher left before the end");
        if (sent < 0)
            return Close(transfer_ + ", sent " + std::to_string(sent_) + ", cannot send: " + std::strerror(errno));
        // Zero means the file ended before the announced size, so the rest can no longer be
        // delivered.
        if (sent == 0) return Close(transfer_ + ", sent " + std::to_string(sent_) + ", the file became shorter");
        sent_ += sent;
        lastProgress_ = now;
    }
}

void Connection::FinishSending(Clock::time_point now) {
    // With all bytes out, the patcher's close confirms that it has them; with --close-after the
    // close is this side's.
    shutdown(fd_, SHUT_WR);
    // Set after a --close-after stop as well, so OnReadable still compares the bytes sent with the
    // size before it logs a complete transfer.
    allSent_ = true;
    Enter(State::Closing, now);
}

// The limit on the whole connection is checked first and holds in every state, the silent one
// included.
bool Connection::OnTimer(Clock::time_point now) {
    if (now - born_ >= std::chrono::seconds(options_.connectionSeconds))
        return Close(transfer_.empty() ? "kept too long, closed"
                                       : transfer_ + ", sent " + std::to_string(sent_) + ", kept too long, closed");
    if (state_ == State::Silent) return true;
    if (state_ == State::Data) {
        // A transfer is judged by its last progress and not by the phase deadline, so a large file
        // may take longer than a phase as long as bytes keep moving.
        if (now - lastProgress_ < std::chrono::seconds(options_.idleSeconds)) return true;
        return Close(transfer_ + ", sent " + std::to_string(sent_) + ", the patcher stopped receiving");
    }
    if (now < deadline_) return true;
    switch (state_) {
    case State::Version:
        return Close("no version in time");
    case State::Offset:
        return Close(transfer_ + ", no resume offset in time");
    case State::Reply:
        return Close("the reply was not taken in time");
    default:
        // Closing ends up here; file_ tells a refusal from a transfer whose end the patcher did
        // not confirm.
        return Close(file_ < 0 ? "did not close after the reply"
                               : transfer_ + ", sent " + std::to_string(sent_) +
                                     ", the patcher did not confirm the end in time");
    }
}

// Logs the reason and returns false for the handler to pass on. The socket stays open until the
// object is destroyed.
bool Connection::Close(const std::string& how) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born_).count();
    Log(how + "; closed after " + std::to_string(ms) + " ms");
    return false;
}
