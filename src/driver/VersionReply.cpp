/*
 * Decodes a version answer in two stages: the id decides whether the packet is meant for this
 * reader at all, then the fields are read in order into a local reply. The caller's reply is
 * replaced only when every field was present, so the three results tell a foreign, a complete and
 * a damaged packet apart.
 */
#include "driver/VersionReply.h"

#include <cstdio>

#include "packet/ELDPacket.h"
#include "platform/Platform.h"

namespace {

// Reads past the end of the packet throw ELDPacketException by pointer; the catcher owns it.
template <typename Read>
bool Guarded(Read read) {
    try {
        return read();
    } catch (ELDPacketException* error) {
        delete error;
        return false;
    }
}

}  // namespace

ReplyRead ReadVersionReply(ELDPacket& packet, VersionReply& reply) {
    short id = 0;
    packet.Seek(0, 0);
    // An unreadable id ends the same way as a different one, before any trace is written.
    if (!Guarded([&] { packet.Get(&id); return true; }) || id != kVersionPacketId) return ReplyRead::OtherPacket;
    platform::Trace("Case 65\r\n");

    VersionReply read;
    unsigned short count = 0;
    const bool complete = Guarded([&] {
        unsigned long version = 0;
        packet.Get(&version);
        read.version = static_cast<uint32_t>(version);
        packet.Get(&count);
        // The largest count, 65535, makes a line of 26 characters, which fits with its terminator.
        char text[40];
        std::snprintf(text, sizeof text, "Nombre de Server [%u]\r\n", static_cast<unsigned>(count));
        platform::Trace(text);
        for (unsigned i = 0; i < count; ++i) {
            unsigned short port = 0;
            short length = 0;
            packet.Get(&port);
            packet.Get(&length);
            if (length < 0) return false;
            std::string host;
            for (short c = 0; c < length; ++c) {
                // A read past the end throws out of the lambda here, and the half-filled local
                // reply is then discarded.
                char character = 0;
                packet.Get(&character);
                host += character;
            }
            read.servers.push_back({port, std::move(host)});
        }
        read.fieldsSize = static_cast<size_t>(packet.Position());
        return true;
    });
    if (!complete) return ReplyRead::Malformed;
    reply = std::move(read);
    return ReplyRead::Answer;
}
