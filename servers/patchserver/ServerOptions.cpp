#include "ServerOptions.h"

#include <cerrno>
#include <cstdlib>
#include <type_traits>

const char* const kUsage =
    "usage: elk_patchserver [options]\n"
    "Serves the patch files of a folder to the patcher over its TCP stream protocol: a one-byte\n"
    "go-ahead, the patcher's version, a file header or a refusal, the resume offset, the data.\n"
    "\n"
    "  --bind ADDR                 address to listen on (default 127.0.0.1)\n"
    "  --port N                    port to listen on (default 11680; 0 picks a free port)\n"
    "  --folder DIR                folder of the patch files (default .)\n"
    "  --index FILE                index (default DIR/index.txt); one patch a line:\n"
    "                                <installed version> <file name> <target version>\n"
    "                              '#' starts a comment line\n"
    "  --max-connections N         connections served at once (default 8); one more is\n"
    "                              refused with reason 2 (server full) instead of the go-ahead\n"
    "  --out-of-date               refuse every version with reason 3 (not up to date)\n"
    "  --alternative HOST:PORT     another patch server, named in every refusal (repeatable)\n"
    "  --refuse-before-go-ahead R  send a refusal with reason R instead of the go-ahead\n"
    "  --silent                    accept connections and never answer\n"
    "  --close-after BYTES         close a connection after BYTES bytes of file data\n"
    "  --chunk SIZE                bytes per write of file data (default 2500)\n"
    "  --idle-timeout SECONDS      drop a peer silent this long (default 120)\n"
    "  --lifetime SECONDS          end by itself after SECONDS (default: run until stopped)\n"
    "  --help                      this text\n"
    "\n"
    "A version without a patch in the index is refused with reason 1 (no valid patch).\n"
    "Each connection is logged on stderr. With --port 0 the first line on stdout is\n"
    "\"listening on port N\".\n";

namespace {

bool ParseNumber(const char* text, long long low, long long high, long long& value) {
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ParseAlternative(const std::string& text, download::AlternativeServer& server) {
    std::size_t colon = text.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || colon == 0 || !ParseNumber(text.c_str() + colon + 1, 1, 65535, port))
        return false;
    server.host = text.substr(0, colon);
    server.port = static_cast<uint16_t>(port);
    return server.host.size() <= 0xFFFF;
}

}  // namespace

bool ParseOptions(int argc, char** argv, ServerOptions& options, bool& help, std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help") {
            help = true;
            return true;
        }
        if (name == "--out-of-date") {
            options.outOfDate = true;
            continue;
        }
        if (name == "--silent") {
            options.silent = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = name + ": unknown option or missing value";
            return false;
        }
        const char* value = argv[++i];
        auto number = [value](long long low, long long high, auto& field) {
            long long parsed = 0;
            if (!ParseNumber(value, low, high, parsed)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(parsed);
            return true;
        };
        bool good = true;
        if (name == "--bind") options.bindAddress = value;
        else if (name == "--folder") options.folder = value;
        else if (name == "--index") options.indexPath = value;
        else if (name == "--port") good = number(0, 65535, options.port);
        else if (name == "--max-connections") good = number(0, 1024, options.maxConnections);
        else if (name == "--refuse-before-go-ahead") good = number(1, 255, options.refuseBeforeGoAhead);
        else if (name == "--close-after") good = number(0, 1LL << 40, options.closeAfter);
        else if (name == "--chunk") good = number(1, 1 << 20, options.chunk);
        else if (name == "--idle-timeout") good = number(1, 86400, options.idleSeconds);
        else if (name == "--lifetime") good = number(1, 86400 * 7, options.lifetimeSeconds);
        else if (name == "--alternative") {
            download::AlternativeServer server;
            good = ParseAlternative(value, server);
            options.alternatives.push_back(server);
        } else {
            error = name + ": unknown option";
            return false;
        }
        if (!good) {
            error = name + ": bad value '" + value + "'";
            return false;
        }
    }
    if (options.indexPath.empty()) options.indexPath = options.folder + "/index.txt";
    return true;
}
