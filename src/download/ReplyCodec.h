// The patch server's two kinds of reply to the patcher's version, and the big-endian numbers of
// the stream. Bytes in, a decoded reply out: no socket, no file, no clock, so every framing case
// can be tested and fuzzed on the host. The patch server encodes with the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace download {

// One receive buffer: a reply longer than this can never be taken.
constexpr std::size_t kReplyCapacity = 2500;

// Refusal reasons the patcher knows; any other value names no reason.
constexpr uint8_t kNoValidPatch = 1;
constexpr uint8_t kServerFull = 2;
constexpr uint8_t kNotUpToDate = 3;

struct FileHeader {
    uint32_t version = 0;  // never 0: a zero here makes the reply a refusal
    uint32_t size = 0;
    std::string name;  // the bytes as sent; DecideTarget decides whether they may be used
};

struct AlternativeServer {
    uint16_t port = 0;
    std::string host;
};

struct Refusal {
    uint8_t reason = 0;
    std::vector<AlternativeServer> servers;
};

enum class ReplyKind {
    NeedMore,  // a true prefix of a reply that still fits kReplyCapacity
    FileHeader,
    Refusal,
    Malformed,  // its stated lengths run past kReplyCapacity: no later bytes can complete it
};

struct Reply {
    ReplyKind kind = ReplyKind::NeedMore;
    std::size_t length = 0;  // bytes the reply occupies, for FileHeader and Refusal
    FileHeader header;
    Refusal refusal;
};

// Decodes the reply at the start of bytes[0, count). Reads nothing at or past bytes + count; bytes
// after the end of a complete reply are not part of it.
Reply DecodeReply(const unsigned char* bytes, std::size_t count);

std::vector<unsigned char> EncodeFileHeader(const FileHeader& header);
std::vector<unsigned char> EncodeRefusal(const Refusal& refusal);

// The version and the resume offset travel as 4 big-endian bytes.
void PutUint32(unsigned char* out, uint32_t value);
uint32_t GetUint32(const unsigned char* in);

// A name that opens a file in the working directory and nowhere else: not empty, not "." or "..",
// no directory separator, no drive or stream colon, no zero byte (which would cut the name short
// of what was checked).
bool IsBareFileName(const std::string& name);

// Files named so are always fetched whole (deleted before the download) and are used as they are.
bool IsFetchedWhole(const std::string& name);

// The free space a download needs: one and a half times the file, rounded down.
uint64_t RequiredFreeBytes(uint32_t fileSize);

}  // namespace download
