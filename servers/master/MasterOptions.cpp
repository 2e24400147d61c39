#include "MasterOptions.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/VersionCodec.h"
#include "transport/DatagramHeader.h"

const char* const kMasterUsage =
    "usage: elk_master [options]\n"
    "Answers the patcher's version request (packet 65) over the reliable datagram protocol on\n"
    "UDP with the current version and the list of patch servers.\n"
    "\n"
    "  --bind ADDR              address to listen on (default 127.0.0.1)\n"
    "  --port N                 UDP port to listen on (default 11677; 0 picks a free port)\n"
    "  --version V              the version announced (default 1)\n"
    "  --patch-server HOST:PORT a patch server announced after the ones before (repeatable)\n"
    "  --config FILE            options from FILE, one a line, without the leading dashes:\n"
    "                             version 7\n"
    "                             patch-server 127.0.0.1:11679\n"
    "                           '#' starts a comment line; taken where --config stands\n"
    "  --answer-after N         ignore the first N-1 requests, answer from the Nth on\n"
    "  --silent                 never answer (requests are still acknowledged and logged)\n"
    "  --delay MS               wait MS milliseconds before each answer\n"
    "  --reply-port P           answer from a second socket on port P (0: any free port)\n"
    "                           instead of the listening one; a correct client ignores it\n"
    "  --answer-key FILE        sign the answer to each request that carries a nonce with this\n"
    "                           private key (PEM, from elk_patchmaker keygen --kind answer);\n"
    "                           requests without one get the unsigned answer\n"
    "  --help                   this text\n"
    "\n"
    "The first line on stdout is \"listening on port N\"; then one line per request. Runs until\n"
    "SIGTERM or SIGINT.\n";

namespace {

bool ParseNumber(const std::string& text, long long low, long long high, long long& value)
{
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool ParsePatchServer(const std::string& text, PatchServerEntry& entry)
{
    const size_t colon = text.rfind(':');
    long long port = 0;
    if (colon == std::string::npos || colon == 0 || !ParseNumber(text.substr(colon + 1), 1, 65535, port))
        return false;
    entry.host = text.substr(0, colon);
    entry.port = static_cast<uint16_t>(port);
    return true;
}

bool ParseArguments(const std::vector<std::string>& args, MasterOptions& options, bool& help, std::string& error,
                    int depth);

bool ReadConfig(const std::string& path, MasterOptions& options, bool& help, std::string& error, int depth)
{
    if (depth > 4) {
        error = "configuration files nest too deep at " + path;
        return false;
    }
    std::ifstream file(path);
    if (!file) {
        error = "cannot read configuration file " + path;
        return false;
    }
    std::vector<std::string> args;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#')
            continue;
        args.push_back("--" + name);
        std::string value;
        if (words >> value)
            args.push_back(value);
    }
    return ParseArguments(args, options, help, error, depth + 1);
}

bool ParseArguments(const std::vector<std::string>& args, MasterOptions& options, bool& help, std::string& error,
                    int depth)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help") {
            help = true;
            continue;
        }
        if (name == "--silent") {
            options.silent = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + name;
            return false;
        }
        const std::string& value = args[++i];
        long long number = 0;
        PatchServerEntry entry;
        bool ok = true;
        if (name == "--bind")
            options.bindAddress = value;
        else if (name == "--port" && (ok = ParseNumber(value, 0, 65535, number)))
            options.port = static_cast<uint16_t>(number);
        else if (name == "--version" && (ok = ParseNumber(value, 0, 0xFFFFFFFFLL, number)))
            options.version = static_cast<uint32_t>(number);
        else if (name == "--patch-server" && (ok = ParsePatchServer(value, entry)))
            options.patchServers.push_back(entry);
        else if (name == "--answer-after" && (ok = ParseNumber(value, 1, 1000000000, number)))
            options.answerAfter = static_cast<long>(number);
        else if (name == "--delay" && (ok = ParseNumber(value, 0, 600000, number)))
            options.delayMs = static_cast<uint32_t>(number);
        else if (name == "--reply-port" && (ok = ParseNumber(value, 0, 65535, number)))
            options.replyPort = static_cast<int>(number);
        else if (name == "--answer-key")
            options.answerKeyFile = value;
        else if (name == "--config") {
            if (!ReadConfig(value, options, help, error, depth))
                return false;
        } else if (ok) {
            error = "unknown option: " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

// The reply must fit one message: id, version, count, then port, length and host per entry, and
// the trailer of a signed one.
bool ReplyFits(const MasterOptions& options)
{
    size_t bytes = 4 + 2 + 4 + 2;
    for (const PatchServerEntry& entry : options.patchServers)
        bytes += 4 + entry.host.size();
    if (!options.answerKeyFile.empty())
        bytes += kAnswerTrailerSize;
    return options.patchServers.size() <= kMostServers && bytes <= static_cast<size_t>(kLargestPayload);
}

}  // namespace

bool ParseMasterOptions(int argc, char** argv, MasterOptions& options, bool& help, std::string& error)
{
    help = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!ParseArguments(args, options, help, error, 0))
        return false;
    for (const PatchServerEntry& entry : options.patchServers)
        if (entry.host.size() > kLongestHost) {
            error = "patch server host too long: " + entry.host.substr(0, 40) + "...";
            return false;
        }
    if (!ReplyFits(options)) {
        error = "the patch servers do not fit one reply";
        return false;
    }
    return true;
}
