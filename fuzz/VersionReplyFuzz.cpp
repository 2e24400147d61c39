// The master server's version answer over arbitrary payloads: never reads past them, and an answer
// it accepts holds exactly the entries it announces, each made of bytes that were in the payload;
// written back, it gives those bytes again.
// An installation with the answer key judges it without reading past it either, and believes it
// only when a trailer follows its fields, for one of its nonces, with a signature that covers
// every byte before the trailer.
#include "driver/AnswerTrust.h"
#include "driver/VersionCodec.h"
#include "packet/ELDPacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Hashes by folding, and takes a signature that repeats the digest twice: the fuzzer can make
// one, and the judge's use of the bytes shows in what reaches Verify.
class FoldingSha256 : public patchlib::Sha256 {
public:
    void Update(const void* data, size_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) digest_[count_++ % digest_.size()] ^= bytes[i];
    }
    patchlib::Digest Final() override {
        digest_[0] ^= static_cast<uint8_t>(count_);
        return digest_;
    }

private:
    patchlib::Digest digest_{};
    size_t count_ = 0;
};

class FoldingCrypto : public patchlib::Crypto {
public:
    std::unique_ptr<patchlib::Sha256> NewSha256() override { return std::make_unique<FoldingSha256>(); }
    bool Verify(const patchlib::PublicKey&, const patchlib::Digest& digest,
                const patchlib::Signature& signature) override {
        for (size_t i = 0; i < signature.size(); ++i)
            if (signature[i] != digest[i % digest.size()]) return false;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 4 header bytes of a received packet, then the payload; exactly sized for AddressSanitizer.
    std::vector<unsigned char> block(4, 0);
    block.insert(block.end(), data, data + size);
    ELDPacket packet;
    if (!packet.SetBuffer(block.data(), static_cast<int>(block.size()))) return 0;
    VersionReply reply;
    if (ReadVersionReply(packet, reply) != ReplyRead::Answer) return 0;
    if (size < 8 || reply.servers.size() != (static_cast<size_t>(data[6]) << 8 | data[7])) std::abort();
    size_t used = 8;
    for (const VersionReply::Server& server : reply.servers) used += 4 + server.host.size();
    if (used > size || used != reply.fieldsSize) std::abort();
    ELDPacket written;
    if (!WriteVersionReply(written, reply)) std::abort();
    const PayloadBytes again = WrittenPayload(written);
    if (again.size != used || std::memcmp(again.data, data, used) != 0) std::abort();
    AnswerTrailer trailer;
    if (ReadAnswerTrailer(data, size, used, trailer) != (size >= used + kAnswerTrailerSize)) std::abort();

    FoldingCrypto crypto;
    const std::vector<AnswerNonce> nonces = {AnswerNonce{}, AnswerNonce{1, 2, 3}};
    const AnswerVerdict verdict =
        AnswerTrust(crypto, patchlib::PublicKey{}).Judge(block.data() + 4, size, reply.fieldsSize, nonces);
    if (verdict == AnswerVerdict::Unsigned && size >= reply.fieldsSize + kAnswerTrailerSize) std::abort();
    if (verdict != AnswerVerdict::Unsigned && size < reply.fieldsSize + kAnswerTrailerSize) std::abort();
    if (AnswerTrust().Judge(block.data() + 4, size, reply.fieldsSize, nonces) != AnswerVerdict::Believed) std::abort();
    return 0;
}
