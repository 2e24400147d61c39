/*
 * Writes the master's reply into a packet, first the version and servers from the options, then a
 * signature if the request brought a nonce. The digest covers the nonce as well as the reply,
 * which ties a signature to one request.
 */
#include "MasterAnswer.h"

#include <stdexcept>

namespace {

VersionReply Announced(const MasterOptions& options) {
    VersionReply reply;
    reply.version = options.version;
    for (const PatchServerEntry& entry : options.patchServers) reply.servers.push_back({entry.port, entry.host});
    return reply;
}

// The trailer signs every byte written so far.
void Sign(ELDPacket& packet, const patchlib::SigningKey& key, const AnswerNonce& nonce) {
    patchlib::OpenSslCrypto crypto;
    const PayloadBytes answer = WrittenPayload(packet);
    patchlib::Digest digest;
    if (!AnswerDigest(crypto, nonce, answer.data, answer.size, digest)) throw std::runtime_error("no SHA-256");
    WriteAnswerTrailer(packet, {nonce, key.Sign(digest)});
}

}  // namespace

void WriteMasterAnswer(ELDPacket& packet, const MasterOptions& options, const patchlib::SigningKey& key,
                       const std::optional<AnswerNonce>& nonce) {
    // ParseMasterOptions refuses lists that the fields cannot state.
    if (!WriteVersionReply(packet, Announced(options)))
        throw std::logic_error("patch servers past the answer's fields");
    // Has to come last: bytes written after the trailer would not be covered by the signature.
    if (nonce) Sign(packet, key, *nonce);
}
