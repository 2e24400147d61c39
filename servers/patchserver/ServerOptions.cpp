/*
 * Turns the command line into a filled ServerOptions, or into a request for help, a request for
 * the version, or an error text. ParseOptions answers help and version first, then has Read copy
 * the parsed values over the defaults already in the structure. Bad values travel as
 * tools::UsageError up to ParseOptions, which catches it, so callers see only a result code and a
 * message. The index path is settled last because its default depends on the folder.
 */
#include "ServerOptions.h"

#include <cstdlib>

// Text only: the limits that count are the ranges in Read, so a changed option has to be changed
// in both places. main prints it to stdout for help and to stderr after an error.
const char* const kUsage =
    "usage: elk_patchserver [options]\n"
    "       elk_patchserver --version\n"
    "Serves the patch files of a folder to the patcher over its TCP stream protocol: a one-byte\n"
    "go-ahead, the patcher's version, a file header or a refusal, the resume offset, the data.\n"
    "\n"
    "Options:\n"
    "  --bind HOST                 address or host name to listen on (default 127.0.0.1)\n"
    "  --port N                    port to listen on (default 11680; 0 picks a free port)\n"
    "  --folder DIR                folder of the patch files (default .)\n"
    "  --index FILE                index (default DIR/index.txt); one patch a line:\n"
    "                                <installed version> <file name> <target version>\n"
    "                              '#' starts a comment line. Every file it lists must be in\n"
    "                              DIR, at the start and at each reload.\n"
    "  --max-connections N         connections served at once (default 1000); one more is\n"
    "                              refused with reason 2 (server full) instead of the go-ahead,\n"
    "                              naming the alternatives\n"
    "  --per-address N             connections served at once for one address (default 8);\n"
    "                              one more is refused with reason 2 as well\n"
    "  --phase-timeout SECONDS     time for the patcher to send its version, its offset, and to\n"
    "                              close after the last byte (default 30)\n"
    "  --idle-timeout SECONDS      drop a transfer that moves nothing this long (default 120)\n"
    "  --connection-timeout SECONDS the longest a connection is kept (default 7200)\n"
    "  --out-of-date               refuse every version with reason 3 (not up to date)\n"
    "  --alternative HOST:PORT     another patch server, named in every refusal (repeatable)\n"
    "  --config FILE               options from FILE, one a line, without the leading dashes:\n"
    "                                folder /srv/eldmark/patches\n"
    "                                alternative patch2.example:11680\n"
    "                              '#' starts a comment line; taken where --config stands\n"
    "  --help, --version           this text; the tool's version\n"
    "\n"
    "Test options (the failures a patcher must cope with):\n"
    "  --refuse-before-go-ahead R  send a refusal with reason R instead of the go-ahead\n"
    "  --silent                    accept connections and never answer\n"
    "  --close-after BYTES         close a connection after BYTES bytes of file data\n"
    "  --chunk SIZE                bytes per write of file data (default 2500)\n"
    "  --lifetime SECONDS          end by itself after SECONDS (default: run until stopped)\n"
    "\n"
    "A version without a patch in the index is refused with reason 1 (no valid patch).\n"
    "With --port 0 the first line on stdout is \"listening on port N\". The log goes to stderr,\n"
    "one line per event. SIGHUP reads the index again: the old one serves on until the new one\n"
    "is valid. SIGTERM and SIGINT stop the server.\n"
    "Exit codes: 0 stopped, 1 cannot listen, 2 a bad command line, configuration or index.\n";

namespace {

// Names whose values are read come first, then the plain switches. Read asks for each of them
// except "config". A new option needs its name here as well as a line in Read.
const tools::OptionSet kOptions = {
    {"bind", "port", "folder", "index", "max-connections", "per-address", "phase-timeout", "idle-timeout",
     "connection-timeout", "alternative", "config", "refuse-before-go-ahead", "close-after", "chunk", "lifetime"},
    {"out-of-date", "silent"},
    {}};

// Splits at the last colon, so a host may hold colons itself: "::1:11680" gives host "::1" and
// port 11680. Brackets, if written, stay part of the host.
download::AlternativeServer ParseAlternative(const std::string& text) {
    std::size_t colon = text.rfind(':');
    char* end = nullptr;
    // Without a colon nothing is parsed and `end` stays null; the npos test below therefore has to
    // stand before `*end` is read. The `*end` test turns down trailing text such as "11680x".
    unsigned long port = colon == std::string::npos ? 0 : std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || *end != '\0' || port < 1 ||
        port > 65535 || colon > 0xFFFF)
        throw tools::UsageError("--alternative: bad value '" + text + "' (HOST:PORT)");
    download::AlternativeServer server;
    server.host = text.substr(0, colon);
    server.port = static_cast<uint16_t>(port);
    return server;
}

// An absent option leaves the field alone, which keeps its default. The cast does no check of its
// own, so `high` must fit the type of `field`.
template <typename Field>
void Number(const tools::CommandLine& line, const char* name, long long low, long long high, Field& field) {
    if (line.Has(name)) field = static_cast<Field>(line.Number(name, low, high));
}

// Each Get passes the present value as its fallback, so only options that were given change
// anything. An exception part way leaves the earlier fields already changed; main exits in that
// case.
void Read(const tools::CommandLine& line, ServerOptions& options) {
    options.bindAddress = line.Get("bind", options.bindAddress);
    options.folder = line.Get("folder", options.folder);
    options.indexPath = line.Get("index", options.indexPath);
    Number(line, "port", 0, 65535, options.port);
    // Zero is allowed and makes the server turn away every peer as full, since the count of
    // connections is then at the limit from the start.
    Number(line, "max-connections", 0, 100000, options.maxConnections);
    Number(line, "per-address", 1, 100000, options.perAddress);
    Number(line, "phase-timeout", 1, 3600, options.phaseSeconds);
    Number(line, "idle-timeout", 1, 86400, options.idleSeconds);
    Number(line, "connection-timeout", 1, 86400 * 7, options.connectionSeconds);
    // Zero in the field means the option is off, hence the lower bound of 1. The reason goes out
    // as a single byte, hence 255.
    Number(line, "refuse-before-go-ahead", 1, 255, options.refuseBeforeGoAhead);
    // The shift is done in long long because 1 << 40 does not fit an int; the bound is
    // 1099511627776 bytes.
    Number(line, "close-after", 0, 1LL << 40, options.closeAfter);
    Number(line, "chunk", 1, 1 << 20, options.chunk);
    // Zero stands for running without an end, so it cannot be asked for here. The upper bound is
    // 604800 seconds, seven days.
    Number(line, "lifetime", 1, 86400 * 7, options.lifetimeSeconds);
    // A switch can only turn its option on: a value already true stays true when the switch is
    // absent.
    options.outOfDate = options.outOfDate || line.Has("out-of-date");
    options.silent = options.silent || line.Has("silent");
    // Values are appended in the order CommandLine returns them, after any already in the list.
    for (const std::string& alternative : line.All("alternative"))
        options.alternatives.push_back(ParseAlternative(alternative));
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, ServerOptions& options, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Both requests are looked for before the other options are parsed, so a mistake elsewhere on
    // the line does not hide the help. With both given, help wins.
    if (tools::Asks(args, "--help")) return ParseResult::Help;
    if (tools::Asks(args, "--version")) return ParseResult::Version;
    try {
        Read(tools::CommandLine(args, kOptions), options);
    } catch (const tools::UsageError& e) {
        error = e.what();
        return ParseResult::Error;
    }
    // Done after Read, so the folder is final whichever order the options came in: folder "data"
    // gives "data/index.txt". A reload uses this same stored path.
    if (options.indexPath.empty()) options.indexPath = options.folder + "/index.txt";
    return ParseResult::Run;
}
