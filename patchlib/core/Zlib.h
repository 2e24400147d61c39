// zlib for the literal data of deltas and for whole contents.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/ByteSource.h"
#include "patchlib/core/Spool.h"

#include <memory>

namespace patchlib {

// Best compression; the maker's time is cheap next to every player's download.
Bytes Deflate(const uint8_t* data, size_t size);
// The same as a raw deflate stream (no zlib header or check) that may refer back into
// `dictionary`, of which deflate reaches the last 32 KiB only.
Bytes DeflateRaw(const uint8_t* data, size_t size, const uint8_t* dictionary, size_t dictionarySize);

// The same as one zlib stream written piece by piece into `out`, for data of any size; the
// small pieces a delta's records come in are gathered before zlib sees them.
class DeflateStream {
public:
    explicit DeflateStream(Spool& out);
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    void Write(const void* data, size_t size);
    void Finish();

private:
    void Run(int flush);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    Spool& out_;
    Bytes pending_, output_;
};

// Inflates one zlib stream that fills the range exactly; with a dictionary, one raw deflate
// stream made with that preset dictionary. Small reads (the varints of a delta's records) are
// served from a window of inflated bytes: inflate itself is slow for a byte or two.
class InflateSource : public ByteSource {
public:
    InflateSource(InputFile& file, uint64_t offset, uint64_t size, const Bytes* dictionary = nullptr);
    ~InflateSource() override;
    InflateSource(const InflateSource&) = delete;
    InflateSource& operator=(const InflateSource&) = delete;

    bool Read(void* out, size_t size) override;
    bool Finished() override;

private:
    bool Refill();
    // Inflates into `to` until at least one byte came or the stream ended (`produced` 0); false
    // when the stream is damaged or cut short.
    bool Inflate(uint8_t* to, size_t room, size_t& produced);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    RangeSource input_;
    uint64_t inputLeft_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> window_;
    size_t windowAt_ = 0, windowEnd_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace patchlib
