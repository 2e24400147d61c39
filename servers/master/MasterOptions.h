// Command line (and configuration file) of the reference master server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

struct PatchServerEntry {
    std::string host;
    uint16_t port;
};

struct MasterOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 11677;                       // 0: any free port; the port is printed either way
    uint32_t version = 1;                        // --announce
    std::vector<PatchServerEntry> patchServers;  // announced in this order
    long answerAfter = 1;                        // answer request number N and later ones, counted from the start
    bool silent = false;                         // never answer (requests are still logged and acknowledged)
    uint32_t delayMs = 0;                        // wait this long before each answer
    int replyPort = -1;                          // >= 0: answer from a second socket on this port (0: any free one)
    std::string answerKeyFile;  // the answer key's private half: sign the answer to each request with a nonce
};

extern const char* const kMasterUsage;

// Applies the options in order; "--config FILE" applies the file's lines at that point. Error, with
// a message in `error`, when they cannot be used.
tools::ParseResult ParseMasterOptions(const std::vector<std::string>& args, MasterOptions& options, std::string& error);
