// Command line and configuration file of the reference patch server.
#pragma once

#include "CommandLine.h"
#include "download/ReplyCodec.h"

#include <cstdint>
#include <string>
#include <vector>

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";  // numeric address or host name
    uint16_t port = 11680;                  // 0: any free port, printed on the first line of stdout
    std::string folder = ".";
    std::string indexPath;         // empty: <folder>/index.txt
    int maxConnections = 1000;     // served at once; one more is refused with reason 2
    int perAddress = 8;            // served at once for one peer address; one more: reason 2
    int phaseSeconds = 30;         // to send the version, the offset, and to close after the end
    int idleSeconds = 120;         // a transfer that moves no byte this long is dropped
    int connectionSeconds = 7200;  // the longest a connection is kept, whatever it does
    bool outOfDate = false;        // refuse every version with reason 3
    std::vector<download::AlternativeServer> alternatives;  // named in every refusal

    // Test options: the failures a patcher must meet, chosen on the command line.
    int refuseBeforeGoAhead = 0;  // non-zero: send a refusal with this reason instead of the go-ahead
    bool silent = false;          // accept and never answer
    long long closeAfter = -1;    // close a connection after this many file bytes (-1: never)
    int chunk = 2500;             // bytes per write of file data
    int lifetimeSeconds = 0;      // non-zero: end by itself after this long
};

extern const char* const kUsage;

using tools::ParseResult;

// Reads the command line, and the configuration files it names with --config, into `options`.
ParseResult ParseOptions(int argc, char** argv, ServerOptions& options, std::string& error);
