#include "ServerOptions.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>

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

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool ParseAlternative(const std::string& text, download::AlternativeServer& server) {
    std::size_t colon = text.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || colon == 0 || !ParseNumber(text.substr(colon + 1), 1, 65535, port))
        return false;
    server.host = text.substr(0, colon);
    server.port = static_cast<uint16_t>(port);
    return server.host.size() <= 0xFFFF;
}

ParseResult ParseArguments(const std::vector<std::string>& args, ServerOptions& options, std::string& error, int depth);

ParseResult ReadConfig(const std::string& path, ServerOptions& options, std::string& error, int depth) {
    if (depth > 4) {
        error = "configuration files nest too deep at " + path;
        return ParseResult::Error;
    }
    std::ifstream file(path);
    if (!file) {
        error = "cannot read configuration file " + path;
        return ParseResult::Error;
    }
    std::vector<std::string> args;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name, value;
        if (!(words >> name) || name[0] == '#') continue;
        args.push_back("--" + name);
        if (words >> value) args.push_back(value);
    }
    ParseResult result = ParseArguments(args, options, error, depth + 1);
    if (result == ParseResult::Error) error = path + ": " + error;
    return result;
}

ParseResult ParseArguments(const std::vector<std::string>& args, ServerOptions& options, std::string& error, int depth) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help") return ParseResult::Help;
        if (name == "--version") return ParseResult::Version;
        if (name == "--out-of-date" || name == "--silent") {
            (name == "--silent" ? options.silent : options.outOfDate) = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = name + ": unknown option or missing value";
            return ParseResult::Error;
        }
        const std::string& value = args[++i];
        auto number = [&value](long long low, long long high, auto& field) {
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
        else if (name == "--max-connections") good = number(0, 100000, options.maxConnections);
        else if (name == "--per-address") good = number(1, 100000, options.perAddress);
        else if (name == "--phase-timeout") good = number(1, 3600, options.phaseSeconds);
        else if (name == "--idle-timeout") good = number(1, 86400, options.idleSeconds);
        else if (name == "--connection-timeout") good = number(1, 86400 * 7, options.connectionSeconds);
        else if (name == "--refuse-before-go-ahead") good = number(1, 255, options.refuseBeforeGoAhead);
        else if (name == "--close-after") good = number(0, 1LL << 40, options.closeAfter);
        else if (name == "--chunk") good = number(1, 1 << 20, options.chunk);
        else if (name == "--lifetime") good = number(1, 86400 * 7, options.lifetimeSeconds);
        else if (name == "--alternative") {
            download::AlternativeServer server;
            good = ParseAlternative(value, server);
            options.alternatives.push_back(server);
        } else if (name == "--config") {
            ParseResult result = ReadConfig(value, options, error, depth);
            if (result != ParseResult::Run) return result;
        } else {
            error = name + ": unknown option";
            return ParseResult::Error;
        }
        if (!good) {
            error = name + ": bad value '" + value + "'";
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, ServerOptions& options, std::string& error) {
    ParseResult result = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error, 0);
    if (options.indexPath.empty()) options.indexPath = options.folder + "/index.txt";
    return result;
}
