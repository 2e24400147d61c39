// Command line of the reference patch server.
#pragma once

#include "download/ReplyCodec.h"

#include <cstdint>
#include <string>
#include <vector>

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 11680;             // 0: any free port, printed on the first line of stdout
    std::string folder = ".";
    std::string indexPath;             // empty: <folder>/index.txt
    int maxConnections = 8;            // served at once; one more is refused with reason 2
    bool outOfDate = false;            // refuse every version with reason 3
    std::vector<download::AlternativeServer> alternatives;  // named in every refusal
    int refuseBeforeGoAhead = 0;       // non-zero: send a refusal with this reason instead of the go-ahead
    bool silent = false;               // accept and never answer
    long long closeAfter = -1;         // close a connection after this many file bytes (-1: never)
    int chunk = 2500;                  // bytes per write of file data
    int lifetimeSeconds = 0;           // non-zero: end by itself after this long
    int idleSeconds = 120;             // a peer silent this long loses its connection
};

extern const char* const kUsage;

// False, with a message in `error`, when the command line cannot be used; `help` is set for --help.
bool ParseOptions(int argc, char** argv, ServerOptions& options, bool& help, std::string& error);
