// The pieces the apply streams through: the inflated streams of a delta, read in pieces of any
// size, and the digest taken on a thread of its own beside the writes.
#include "TestTree.h"
#include "patchlib/core/BackgroundHash.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/Zlib.h"
#include "patchlib/host/OpenSslCrypto.h"

#include <gtest/gtest.h>

namespace {

using patchlib::Bytes;
using patchlib::kSequentialChunk;

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Compressible, and long enough that inflate's own window wraps several times.
std::string Sample(size_t size) {
    // Each round adds 65 bytes, 50 random and 15 of text. As 65 leaves 2 when divided by 7, the
    // seeds run 0, 2, 4, 6, 1, 3, 5 and then start over, so the sample repeats every 455 bytes.
    std::string text;
    while (text.size() < size)
        text += patchtest::RandomBytes(50, static_cast<uint32_t>(text.size() % 7)) + "a line of text\n";
    return text.substr(0, size);
}

TEST(InflateSource, GivesTheStreamInPiecesOfAnySizeAndNothingMore) {
    const std::string plain = Sample(300000);
    const Bytes packed = patchlib::Deflate(Data(plain), plain.size());
    struct Case {
        const char* name;
        size_t piece;   // bytes per Read
        size_t take;    // bytes read in all
        size_t range;   // bytes of the container given to the source
        bool finished;  // what Finished() says after
    };
    // Finished() must hold only when the plain bytes have all been read and the range ends with
    // the stream. One unread byte, or three extra bytes in the range, makes it false although each
    // Read succeeded.
    const Case cases[] = {
        {"ByteByByte", 1, plain.size(), packed.size(), true},
        {"Varied", 4099, plain.size(), packed.size(), true},
        {"AtOnce", plain.size(), plain.size(), packed.size(), true},
        {"OneByteLeftUnread", 1000, plain.size() - 1, packed.size(), false},
        {"TrailingBytesAfterTheStream", 65536, plain.size(), packed.size() + 3, false},
    };
    // The extra bytes are there in every case. Where the range is packed.size(), the source has to
    // stop at it and take no notice of them.
    Bytes container = packed;
    container.insert(container.end(), {1, 2, 3});
    for (const Case& c : cases) {
        patchlib::MemoryInputFile file(container.data(), container.size());
        patchlib::InflateSource source(file, 0, c.range);
        std::string got;
        std::vector<uint8_t> piece(c.piece);
        while (got.size() < c.take) {
            // The last piece is shortened to what is left: with pieces of 4099, 73 full reads give
            // 299227 bytes and the last one asks for 773.
            size_t n = std::min(c.piece, c.take - got.size());
            ASSERT_TRUE(source.Read(piece.data(), n)) << c.name << " at " << got.size();
            got.append(reinterpret_cast<const char*>(piece.data()), n);
        }
        EXPECT_TRUE(got == plain.substr(0, c.take)) << c.name;
        EXPECT_EQ(source.Finished(), c.finished) << c.name;
    }
}

TEST(InflateSource, RefusesToReadPastTheStreamOrACutStream) {
    const std::string plain = Sample(200000);
    const Bytes packed = patchlib::Deflate(Data(plain), plain.size());
    patchlib::MemoryInputFile file(packed.data(), packed.size());
    // One byte more than the stream holds, so the first Read asks for 200001 bytes where there are
    // 200000. It must fail as a whole, not report a shorter read as success.
    std::vector<uint8_t> all(plain.size() + 1);
    patchlib::InflateSource whole(file, 0, packed.size());
    EXPECT_FALSE(whole.Read(all.data(), all.size()));
    EXPECT_FALSE(whole.Finished());
    // A zlib stream ends in a checksum of four bytes, so cutting ten also takes compressed data
    // away and the full length cannot be produced.
    patchlib::InflateSource cut(file, 0, packed.size() - 10);
    EXPECT_FALSE(cut.Read(all.data(), plain.size()));
    EXPECT_FALSE(cut.Finished());
}

TEST(BackgroundHash, GivesTheDigestOfEveryByteInOrder) {
    patchlib::OpenSslCrypto crypto;
    const std::string data = patchtest::RandomBytes(3 * kSequentialChunk + 17, 11);
    // The sizes lie around one chunk, with the whole data reaching 17 bytes into a fourth. For
    // size 0 no Update is made at all, and Final must still give the digest of nothing.
    const size_t sizes[] = {0, 1, kSequentialChunk - 1, kSequentialChunk, kSequentialChunk + 1, data.size()};
    const size_t pieces[] = {4093, kSequentialChunk, data.size()};
    for (size_t size : sizes) {
        const patchlib::Digest expected = patchlib::Sha256Of(data.data(), size);
        for (size_t piece : pieces) {
            patchlib::BackgroundHash hash(crypto.NewSha256());
            // A piece larger than the size is cut down to it, so those combinations pass
            // everything in a single Update.
            for (size_t at = 0; at < size; at += piece) hash.Update(data.data() + at, std::min(piece, size - at));
            EXPECT_TRUE(hash.Final() == expected) << size << " in pieces of " << piece;
        }
    }
}

}  // namespace
