/*
 * Turns the master's arguments into MasterOptions, or into a request for help or the tool version,
 * or an error text. ParseMasterOptions answers the special options first, then has CommandLine
 * collect the rest, configuration files included. Read converts the collected values and checks
 * their ranges, and ReplyFits finally checks that the announcement can be sent in one message.
 */
#include "MasterOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "driver/VersionCodec.h"
#include "transport/DatagramHeader.h"

// The option names repeat kOptions and the defaults repeat MasterOptions, so a change to either
// has to be made here too.
const char* const kMasterUsage =
    "usage: elk_master [options]\n"
    "       elk_master --version\n"
    "Answers the patcher's version request (packet 65) over the reliable datagram protocol on\n"
    "UDP with the current version and the list of patch servers.\n"
    "\n"
    "Options:\n"
    "  --bind HOST              IPv4 address or host name to listen on (default 127.0.0.1)\n"
    "  --port N                 UDP port to listen on (default 11677; 0 picks a free port)\n"
    "  --announce V             the version announced (default 1)\n"
    "  --patch-server HOST:PORT a patch server announced after the ones before (repeatable)\n"
    "  --answer-key FILE        sign the answer to each request that carries a nonce with this\n"
    "                           private key (PEM, from elk_patchmaker keygen --kind answer);\n"
    "                           requests without one get the unsigned answer\n"
    "  --config FILE            options from FILE, one a line, without the leading dashes:\n"
    "                             announce 7\n"
    "                             patch-server patch1.example:11680\n"
    "                           '#' starts a comment line; taken where --config stands. The key\n"
    "                           \"version\" of earlier files reads as announce.\n"
    "  --help, --version        this text; the tool's version\n"
    "\n"
    "Test options (the failures a patcher must cope with):\n"
    "  --answer-after N         ignore the first N-1 requests, answer from the Nth on\n"
    "  --silent                 never answer (requests are still acknowledged and logged)\n"
    "  --delay MS               wait MS milliseconds before each answer\n"
    "  --reply-port P           answer from a second socket on port P (0: any free port)\n"
    "                           instead of the listening one; a correct client ignores it\n"
    "\n"
    "The first line on stdout is \"listening on port N\". The log goes to stderr, one line per\n"
    "event: \"<UTC time> <LEVEL> <text>\". SIGHUP reads the command line's configuration files\n"
    "again and takes the announced version and patch servers from them; a file that cannot be\n"
    "used is logged and the announcement in use stays. SIGTERM and SIGINT stop the server.\n"
    "Exit codes: 0 stopped, 1 cannot listen or load the answer key, 2 a bad command line or\n"
    "configuration.\n";

namespace {

// The sets are valued options, flags and renamed keys. Help and version are missing because
// ParseMasterOptions answers them before this table is used; a version key in a file is renamed to
// announce.
const tools::OptionSet kOptions = {
    {"bind", "port", "announce", "patch-server", "answer-key", "config", "answer-after", "delay", "reply-port"},
    {"silent"},
    {{"version", "announce"}}};

PatchServerEntry ParsePatchServer(const std::string& text) {
    // The last colon splits the text: "patch1.example:11680" has it at index 14, which is also the
    // host's length, and gives port 11680.
    const size_t colon = text.rfind(':');
    char* end = nullptr;
    const unsigned long port = colon == std::string::npos ? 0 : std::strtoul(text.c_str() + colon + 1, &end, 10);
    // The test for a missing colon must come first, because end is still null in that case and
    // *end would dereference it.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || *end != '\0' || port < 1 ||
        port > 65535)
        throw tools::UsageError("--patch-server: bad value '" + text + "' (HOST:PORT)");
    if (colon > kLongestHost) throw tools::UsageError("patch server host too long: " + text.substr(0, 40) + "...");
    return {text.substr(0, colon), static_cast<uint16_t>(port)};
}

// An option not given leaves its field alone, so the defaults in MasterOptions hold. Has guards
// the numeric options because Number throws for a missing one. Patch servers are appended, so a
// second reading needs a fresh MasterOptions or it would announce the old ones again.
void Read(const tools::CommandLine& line, MasterOptions& options) {
    options.bindAddress = line.Get("bind", options.bindAddress);
    if (line.Has("port")) options.port = static_cast<uint16_t>(line.Number("port", 0, 65535));
    if (line.Has("announce")) options.version = static_cast<uint32_t>(line.Number("announce", 0, 0xFFFFFFFFLL));
    for (const std::string& server : line.All("patch-server")) options.patchServers.push_back(ParsePatchServer(server));
    options.answerKeyFile = line.Get("answer-key", options.answerKeyFile);
    if (line.Has("answer-after")) options.answerAfter = static_cast<long>(line.Number("answer-after", 1, 1000000000));
    if (line.Has("delay")) options.delayMs = static_cast<uint32_t>(line.Number("delay", 0, 600000));
    if (line.Has("reply-port")) options.replyPort = static_cast<int>(line.Number("reply-port", 0, 65535));
    options.silent = options.silent || line.Has("silent");
}

// The reply must fit one message: id, version, count, then port, length and host per entry, and
// the trailer of a signed one.
bool ReplyFits(const MasterOptions& options) {
    size_t bytes = 4 + 2 + 4 + 2;
    for (const PatchServerEntry& entry : options.patchServers) bytes += 4 + entry.host.size();
    // Counted whenever a key is set, although requests without a nonce get no trailer, so that the
    // largest reply is the one checked. Hosts of 14 and 10 characters take 12 + 18 + 14 = 44 bytes
    // before the trailer.
    if (!options.answerKeyFile.empty()) bytes += kAnswerTrailerSize;
    return options.patchServers.size() <= kMostServers && bytes <= static_cast<size_t>(kLargestPayload);
}

// "--version 7" announced a version in earlier releases; read today as the tool's version, it
// would end a service script's master at once, so it is refused with the new name.
bool IsOldAnnounce(const std::vector<std::string>& args) {
    auto at = std::find(args.begin(), args.end(), "--version");
    // True for "--version 7" but not for a lone --version. The test for an empty argument is
    // needed because all_of holds for an empty range.
    return at != args.end() && at + 1 != args.end() && !(at + 1)->empty() &&
           std::all_of((at + 1)->begin(), (at + 1)->end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// After Error the options may be partly filled, since Read stores each value as it goes and the
// size check comes after it. Use them only when the result is Run.
tools::ParseResult ParseMasterOptions(const std::vector<std::string>& args, MasterOptions& options,
                                      std::string& error) {
    if (tools::Asks(args, "--help")) return tools::ParseResult::Help;
    // Must stand before the plain --version test, which would match the old form too and return
    // Version.
    if (IsOldAnnounce(args)) {
        error = "--version prints the tool's version; the version to announce is --announce N";
        return tools::ParseResult::Error;
    }
    if (tools::Asks(args, "--version")) return tools::ParseResult::Version;
    try {
        Read(tools::CommandLine(args, kOptions), options);
    } catch (const tools::UsageError& e) {
        error = e.what();
        return tools::ParseResult::Error;
    }
    if (!ReplyFits(options)) {
        error = "the patch servers do not fit one reply";
        return tools::ParseResult::Error;
    }
    return tools::ParseResult::Run;
}
