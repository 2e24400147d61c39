/*
 * Finds a packet's payload bytes and hashes what an answer's signature covers.
 */
#include "driver/AnswerSignature.h"

#include "packet/ELDPacket.h"

PayloadBytes ReceivedPayload(ELDPacket& packet) {
    const int32_t position = packet.Position();
    // WrittenPayload covers the bytes up to the position, so it is moved to the end and put back
    // afterwards.
    packet.Seek(packet.PayloadSize(), 0);
    PayloadBytes bytes = WrittenPayload(packet);
    packet.Seek(position, 0);
    return bytes;
}

PayloadBytes WrittenPayload(ELDPacket& packet) {
    unsigned char* block = nullptr;
    int length = 0;
    packet.GetBuffer(block, length);
    // The block's first 4 bytes are not payload: a length of 20 gives 16 bytes.
    return {block + 4, static_cast<size_t>(length - 4)};
}

bool AnswerDigest(patchlib::Crypto& crypto, const AnswerNonce& nonce, const unsigned char* answer, size_t size,
                  patchlib::Digest& digest) {
    std::unique_ptr<patchlib::Sha256> sha = crypto.NewSha256();
    if (!sha) return false;
    // Leaves out the label's terminating zero.
    sha->Update(kAnswerLabel, sizeof kAnswerLabel - 1);
    sha->Update(nonce.data(), nonce.size());
    sha->Update(answer, size);
    digest = sha->Final();
    return true;
}
