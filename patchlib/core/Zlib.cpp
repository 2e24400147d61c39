/*
 * Compresses buffers in one call or piece by piece into a spool, and inflates a stream from a file
 * range on demand. DeflateStream gathers writes in a buffer that Run hands to zlib each time it
 * fills, and Finish sends the rest. On the way back, Refill feeds file chunks to Inflate, which
 * Read calls to fill its window or the caller's memory. Compression errors throw, while
 * InflateSource reports a failure by returning false.
 */
#include "patchlib/core/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace patchlib {

namespace {

Bytes DeflateWith(int windowBits, const uint8_t* data, size_t size, const uint8_t* dictionary, size_t dictionarySize) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    if (dictionarySize > 0 &&
        deflateSetDictionary(&z, const_cast<Bytef*>(dictionary), static_cast<uInt>(dictionarySize)) != Z_OK) {
        deflateEnd(&z);
        throw std::runtime_error("deflateSetDictionary failed");
    }
    Bytes out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // The output holds at least deflateBound bytes, enough for the whole stream in this one call,
    // so a status other than Z_STREAM_END is an error.
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

Bytes Deflate(const uint8_t* data, size_t size) { return DeflateWith(15, data, size, nullptr, 0); }

Bytes DeflateRaw(const uint8_t* data, size_t size, const uint8_t* dictionary, size_t dictionarySize) {
    return DeflateWith(-15, data, size, dictionary, dictionarySize);
}

struct DeflateStream::Stream {
    z_stream z{};
};

namespace {

constexpr size_t kDeflatePiece = 1 << 16;

}  // namespace

DeflateStream::DeflateStream(Spool& out) : stream_(new Stream), out_(out), output_(kDeflatePiece) {
    if (deflateInit2(&stream_->z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    pending_.reserve(kDeflatePiece);
}

DeflateStream::~DeflateStream() { deflateEnd(&stream_->z); }

void DeflateStream::Write(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A full piece is run and cleared at once, so there is room here and the loop advances:
        // with 65,530 bytes pending, a write of 10 adds 6, runs the piece, then adds 4.
        size_t n = std::min(size, kDeflatePiece - pending_.size());
        PutBytes(pending_, p, n);
        p += n;
        size -= n;
        if (pending_.size() == kDeflatePiece) Run(Z_NO_FLUSH);
    }
}

// Needed after the last Write even when nothing is pending: the destructor only frees zlib's
// state, and the stream would lack its end.
void DeflateStream::Finish() { Run(Z_FINISH); }

// A full output buffer may mean that zlib holds more, so the loop goes round until some room is
// left, and when finishing until the end is out. By then zlib has taken all the input, so pending_
// can be cleared.
void DeflateStream::Run(int flush) {
    z_stream& z = stream_->z;
    z.next_in = pending_.data();
    z.avail_in = static_cast<uInt>(pending_.size());
    int status;
    do {
        z.next_out = output_.data();
        z.avail_out = static_cast<uInt>(output_.size());
        status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out_.Write(output_.data(), output_.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    pending_.clear();
}

struct InflateSource::Stream {
    z_stream z{};
};

namespace {
constexpr uint64_t kInputChunk = 1 << 16;
constexpr size_t kWindow = 1 << 16;
}  // namespace

// A null dictionary selects the zlib form and any other pointer the raw one, even for an empty
// dictionary. A failure here does not throw: failed_ makes the first Inflate return false.
InflateSource::InflateSource(InputFile& file, uint64_t offset, uint64_t size, const Bytes* dictionary)
    : stream_(new Stream),
      input_(file, offset, size),
      inputLeft_(size),
      buffer_(static_cast<size_t>(std::min(kInputChunk, size))),
      window_(kWindow) {
    z_stream& z = stream_->z;
    if (!dictionary) {
        if (inflateInit(&z) != Z_OK) failed_ = true;
    } else if (inflateInit2(&z, -15) != Z_OK) {
        failed_ = true;
    } else if (!dictionary->empty() && inflateSetDictionary(&z, const_cast<Bytef*>(dictionary->data()),
                                                            static_cast<uInt>(dictionary->size())) != Z_OK) {
        failed_ = true;
    }
}

InflateSource::~InflateSource() { inflateEnd(&stream_->z); }

bool InflateSource::Refill() {
    // Runs only with avail_in at 0, as next_in goes back to the buffer's start and would drop
    // unread input. A range of 100,000 bytes comes as 65,536 and then 34,464.
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), inputLeft_));
    if (chunk == 0 || !input_.Read(buffer_.data(), chunk)) return false;
    inputLeft_ -= chunk;
    stream_->z.next_in = buffer_.data();
    stream_->z.avail_in = static_cast<uInt>(chunk);
    return true;
}

bool InflateSource::Inflate(uint8_t* to, size_t room, size_t& produced) {
    z_stream& z = stream_->z;
    produced = 0;
    while (produced == 0 && !ended_) {
        if (failed_) return false;
        // Without input left, inflate may still hold output of its own.
        if (z.avail_in == 0 && inputLeft_ > 0 && !Refill()) return failed_ = true, false;
        uInt want = static_cast<uInt>(std::min<size_t>(room, 1u << 30));
        z.next_out = to;
        z.avail_out = want;
        int status = inflate(&z, Z_NO_FLUSH);
        produced = want - z.avail_out;
        // Z_OK without output goes round again. Once the range is used up, a stream cut short gets
        // Z_BUF_ERROR with nothing produced, and that is a failure.
        if (status == Z_STREAM_END) ended_ = true;
        else if (status != Z_OK && !(status == Z_BUF_ERROR && produced > 0)) return failed_ = true, false;
    }
    return true;
}

bool InflateSource::Read(void* out, size_t size) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (size > 0) {
        // New bytes are inflated only when the window is empty, so a large direct read cannot
        // overtake bytes that an earlier small read left there.
        if (windowAt_ == windowEnd_) {
            size_t produced;
            // A large read goes straight to the caller, without a copy.
            if (size >= window_.size()) {
                if (!Inflate(to, size, produced) || produced == 0) return failed_ = true, false;
                to += produced;
                size -= produced;
                continue;
            }
            if (!Inflate(window_.data(), window_.size(), produced) || produced == 0) return failed_ = true, false;
            windowAt_ = 0;
            windowEnd_ = produced;
        }
        size_t n = std::min(size, windowEnd_ - windowAt_);
        std::memcpy(to, window_.data() + windowAt_, n);
        windowAt_ += n;
        to += n;
        size -= n;
    }
    return true;
}

bool InflateSource::Finished() {
    // Bytes inflated that the reader did not take, or a stream that goes on, are more data than
    // the delta accounts for.
    if (failed_ || windowAt_ != windowEnd_) return false;
    // After the last byte, the stream's end mark and check may still be unread. Room for one byte
    // lets inflate reach them, and shows a stream that holds more data.
    size_t produced;
    while (!ended_)
        if (!Inflate(window_.data(), 1, produced) || produced > 0) return false;
    return stream_->z.avail_in == 0 && inputLeft_ == 0;
}

}  // namespace patchlib
