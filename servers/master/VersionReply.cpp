/*
 * Lays out the version announcement in a packet and signs it; WriteVersionReply has to run before
 * SignVersionReply, which signs the payload as it finds it.
 */
#include "VersionReply.h"

#include <stdexcept>

void WriteVersionReply(ELDPacket& packet, const MasterOptions& options)
{
    packet << kVersionPacketId << static_cast<long>(static_cast<int32_t>(options.version))
           << static_cast<short>(options.patchServers.size());
    for (const PatchServerEntry& entry : options.patchServers)
        packet << static_cast<short>(entry.port) << static_cast<short>(entry.host.size()) << entry.host.c_str();
}

void SignVersionReply(ELDPacket& packet, const patchlib::SigningKey& key, const AnswerNonce& nonce)
{
    patchlib::OpenSslCrypto crypto;
    // The digest covers the payload without the trailer, so it is taken before the nonce and
    // signature are appended.
    const PayloadBytes answer = WrittenPayload(packet);
    patchlib::Digest digest;
    if (!AnswerDigest(crypto, nonce, answer.data, answer.size, digest))
        throw std::runtime_error("no SHA-256");
    WriteRequestNonce(packet, nonce);
    for (uint8_t byte : key.Sign(digest))
        packet << static_cast<char>(byte);
}
