// The patch maker's spools, streamed compression and content: what goes in comes out, byte for
// byte, whether it stayed in memory or went to a temporary file.
#include "MemoryOutput.h"
#include "TestTree.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/Spool.h"
#include "patchlib/core/Zlib.h"

#include <gtest/gtest.h>

namespace {

using patchlib::Bytes;
using patchlib::Spool;

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Written in pieces of uneven sizes, as the encoders write.
void WriteInPieces(const std::string& data, const std::function<void(const uint8_t*, size_t)>& write) {
    // The sizes run 1, 8, 57, 400, 2801, 19608, 37254 and so on: 19608 * 7 is 137256, which leaves
    // 37253 after the remainder, plus 1. That 1 also keeps a piece from being empty, which would
    // stop the loop from advancing. `at` moves by the old piece before the next size is worked
    // out.
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 7 % 100003 + 1)
        write(Data(data) + at, std::min(piece, data.size() - at));
}

std::string Collected(const patchlib::ChunkSource& source) {
    std::string out;
    source.ForEachChunk(
        [&out](const uint8_t* data, size_t size) { out.append(reinterpret_cast<const char*>(data), size); });
    return out;
}

TEST(Spool, GivesBackWhatWasWrittenInMemoryAndBeyond) {
    // 4 MiB and one byte more stand side by side so that a mistake at that boundary shows, and 9
    // MiB lies well past it.
    for (size_t size : {size_t(0), size_t(1), size_t(4 << 20), size_t((4 << 20) + 1), size_t(9 << 20)}) {
        const std::string data = patchtest::RandomBytes(size, static_cast<uint32_t>(size));
        Spool spool;
        WriteInPieces(data, [&spool](const uint8_t* p, size_t n) { spool.Write(p, n); });
        EXPECT_EQ(spool.Size(), size);
        EXPECT_TRUE(Str(spool.ToBytes()) == data) << size;
        EXPECT_TRUE(Collected(spool) == data) << size;  // read twice: the file is read from its start again

        // A spool that was moved from must count as empty, and the new one must still take writes
        // after its content has been read twice. Appending then keeps the order: head, data, tail.
        Spool moved = std::move(spool);
        EXPECT_EQ(spool.Size(), 0u);
        moved.Write("tail", 4);
        Spool joined;
        joined.Write("head", 4);
        joined.Append(moved);
        EXPECT_TRUE(Str(joined.ToBytes()) == "head" + data + "tail") << size;
    }
}

TEST(Spool, StreamedDeflateInflatesToItsInput) {
    std::string text;
    // The text repeats after 977 lines, about 25 KB. That is within deflate's 32 KB window, so
    // each round can be copied from the one before, which makes the limit of a twentieth below
    // reachable.
    for (int i = 0; text.size() < (3 << 20); ++i) text += "line " + std::to_string(i % 977) + " of the world map\n";
    for (const std::string& data : {std::string(), text, patchtest::RandomBytes(1 << 20, 3) + text}) {
        Spool packed;
        patchlib::DeflateStream deflater(packed);
        WriteInPieces(data, [&deflater](const uint8_t* p, size_t n) { deflater.Write(p, n); });
        // The end of the deflate stream is written only here, so the bytes are taken from the
        // spool afterwards.
        deflater.Finish();
        Bytes stream = packed.ToBytes();
        patchlib::MemoryInputFile file(stream.data(), stream.size());
        patchlib::InflateSource inflated(file, 0, stream.size());
        std::string out(data.size(), '\0');
        // For empty input this asks for zero bytes, which must succeed and still leave the source
        // finished.
        EXPECT_TRUE(inflated.Read(&out[0], out.size()));
        EXPECT_TRUE(inflated.Finished());
        EXPECT_TRUE(out == data);
        // The third input is left out because its first 1 MiB is random and alone exceeds a
        // twentieth of the whole.
        if (data == text) EXPECT_LT(stream.size(), data.size() / 20);
    }
}

TEST(Spool, ContentIsStoredOnlyWhereCompressingDoesNotPay) {
    struct Case {
        std::string data;
        patchlib::ContentMethod method;
    };
    const Case cases[] = {
        {std::string(6 << 20, 'z'), patchlib::ContentMethod::Zlib},
        {patchtest::RandomBytes(6 << 20, 4), patchlib::ContentMethod::Stored},
        {std::string(), patchlib::ContentMethod::Stored},
    };
    for (const Case& c : cases) {
        Spool encoded;
        patchlib::EncodeContent(patchlib::MemoryChunks(Data(c.data), c.data.size()), encoded);
        Bytes content = encoded.ToBytes();
        // Even empty input has to yield the byte that names its method, which is read next.
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content[0], static_cast<uint8_t>(c.method)) << c.data.size();
        patchlib::MemoryInputFile file(content.data(), content.size());
        patchtest::MemoryOutput out;
        EXPECT_EQ(patchlib::WriteContent(file, 0, content.size(), c.data.size(), out), kPatchApplied);
        EXPECT_TRUE(out.bytes == c.data);
    }
}

}  // namespace
