// The reference master server: answers the patcher's version request (packet 65) over the same
// datagram transport and packet code as the patcher, with test options to answer late, never, or
// from the wrong port. One log line on stderr per event; SIGHUP reads the announcement again,
// SIGTERM and SIGINT stop it.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AnswerPolicy.h"
#include "BindAddress.h"
#include "MasterAnswer.h"
#include "MasterOptions.h"
#include "ServerLog.h"
#include "ToolVersion.h"
#include "platform/Clock.h"
#include "platform/Network.h"
#include "platform/Socket.h"
#include "transport/DatagramEndpoint.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t reloadSignal = 0;

void OnSignal(int) { stopSignal = 1; }

void OnReload(int) { reloadSignal = 1; }

struct Request {
    sockaddr_in source;
    std::vector<unsigned char> bytes;
};

// Filled on the endpoint's delivery thread, emptied by the main loop; beyond kMostWaitingRequests
// (more than the main loop falls behind in a second of a flood) new ones are dropped.
constexpr size_t kMostWaitingRequests = 1024;
std::mutex requestsMutex;
std::condition_variable requestArrived;
std::deque<Request> requests;

void OnRequest(sockaddr_in source, const unsigned char* payload, int32_t length) {
    std::lock_guard<std::mutex> guard(requestsMutex);
    if (requests.size() >= kMostWaitingRequests) return;
    requests.push_back({source, std::vector<unsigned char>(payload, payload + length)});
    requestArrived.notify_one();
}

// The second socket of --reply-port only answers; whatever reaches it is dropped.
void OnStrayDatagram(sockaddr_in, const unsigned char*, int32_t) {}

std::string AddressText(const sockaddr_in& address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]) + ":" + std::to_string(ntohs(address.sin_port));
}

// Present when the answer is to be signed for the request's nonce.
using AnswerFor = std::optional<AnswerNonce>;

const char* SignedNote(const AnswerFor& nonce) { return nonce ? " (signed)" : ""; }

struct DueAnswer {
    Clock::time_point at;
    sockaddr_in destination;
    int32_t extraTransmissions;
    AnswerFor nonce;
};

class MasterServer {
public:
    MasterServer(const MasterOptions& options, std::vector<std::string> args)
        : options(options), args(std::move(args)) {}

    bool Start() {
        if (!options.answerKeyFile.empty() && !answerKey.Load(options.answerKeyFile)) {
            LogFormat(LogLevel::Error, "not a P-256 private key: %s", options.answerKeyFile.c_str());
            return false;
        }
        std::string address, error;
        if (!ResolveBindAddress(options.bindAddress, address, error)) {
            LogLine(LogLevel::Error, error);
            return false;
        }
        if (!endpoint.Start(OnRequest, options.port, address.c_str())) {
            LogFormat(LogLevel::Error, "cannot listen on %s:%u: %s", address.c_str(), options.port,
                      BindFailure(address, options.port).c_str());
            return false;
        }
        if (options.replyPort >= 0) {
            replyEndpoint = std::make_unique<DatagramEndpoint>(WorkerPace::WholeQueues);
            if (!replyEndpoint->Start(OnStrayDatagram, static_cast<uint16_t>(options.replyPort), address.c_str())) {
                LogFormat(LogLevel::Error, "cannot open the reply port %s:%d: %s", address.c_str(), options.replyPort,
                          BindFailure(address, static_cast<uint16_t>(options.replyPort)).c_str());
                return false;
            }
        }
        std::printf("listening on port %u\n", ntohs(endpoint.LocalAddress().sin_port));
        LogFormat(LogLevel::Info, "listening on %s port %u, announcing version %u with %zu patch servers%s",
                  address.c_str(), ntohs(endpoint.LocalAddress().sin_port), options.version,
                  options.patchServers.size(), options.silent ? " (silent: never answering)" : "");
        if (replyEndpoint)
            LogFormat(LogLevel::Info, "answering from port %u", ntohs(replyEndpoint->LocalAddress().sin_port));
        if (!options.answerKeyFile.empty()) LogLine(LogLevel::Info, "signing the answers to requests with a nonce");
        return true;
    }

    void Run() {
        while (!stopSignal) {
            if (reloadSignal) {
                reloadSignal = 0;
                Reload();
            }
            Request request;
            if (TakeRequest(request)) Handle(request);
            SendDueAnswers();
        }
    }

private:
    // The configuration files are read again from the start's command line; only the announcement
    // is taken, since the sockets and the key stay as they are until a restart. A file that cannot
    // be used leaves the announcement in use.
    void Reload() {
        MasterOptions fresh;
        std::string error;
        if (ParseMasterOptions(args, fresh, error) != tools::ParseResult::Run) {
            LogLine(LogLevel::Error, "reload refused, the announcement in use stays: " + error);
            return;
        }
        options.version = fresh.version;
        options.patchServers = fresh.patchServers;
        LogFormat(LogLevel::Info, "reloaded: announcing version %u with %zu patch servers", options.version,
                  options.patchServers.size());
    }

    bool TakeRequest(Request& request) {
        std::unique_lock<std::mutex> guard(requestsMutex);
        if (!requestArrived.wait_for(guard, std::chrono::milliseconds(50), [] { return !requests.empty(); }))
            return false;
        request = std::move(requests.front());
        requests.pop_front();
        return true;
    }

    void Handle(Request& request) {
        const std::string from = AddressText(request.source);
        ELDPacket packet;
        if (!packet.SetBuffer(request.bytes.data(), static_cast<int>(request.bytes.size()))) {
            LogFormat(LogLevel::Warning, "message from %s: %zu bytes, too short for a packet; ignored", from.c_str(),
                      request.bytes.size());
            return;
        }
        if (!packet.DecryptPacket()) {
            LogFormat(LogLevel::Warning, "message from %s: bad checksum; ignored", from.c_str());
            return;
        }
        VersionRequest asked;
        if (!ReadVersionRequest(packet, asked)) {
            LogFormat(LogLevel::Info, "packet %d from %s; ignored", packet.GetPacketID(), from.c_str());
            return;
        }
        const long number = ++versionRequests;
        const AnswerPlan plan = answerPolicy.Decide(request.source, platform::Ticks());
        // A described request carries no nonce and gets the described answer.
        AnswerFor nonce;
        if (!options.answerKeyFile.empty()) nonce = asked.nonce;
        if (options.silent) {
            LogFormat(LogLevel::Info, "request %ld from %s: not answered (silent)", number, from.c_str());
        } else if (number < options.answerAfter) {
            LogFormat(LogLevel::Info, "request %ld from %s: not answered (answering from request %ld on)", number,
                      from.c_str(), options.answerAfter);
        } else if (!plan.answer) {
            LogFormat(LogLevel::Info, "request %ld from %s: not answered (too many from its address)", number,
                      from.c_str());
        } else if (options.delayMs > 0) {
            due.push_back({Clock::now() + std::chrono::milliseconds(options.delayMs), request.source,
                           plan.extraTransmissions, nonce});
            LogFormat(LogLevel::Info, "request %ld from %s: answering in %u ms", number, from.c_str(), options.delayMs);
        } else {
            Answer(request.source, plan.extraTransmissions, nonce);
            LogFormat(LogLevel::Info, "request %ld from %s: answered version %u with %zu patch servers%s", number,
                      from.c_str(), options.version, options.patchServers.size(), SignedNote(nonce));
        }
    }

    void SendDueAnswers() {
        const Clock::time_point now = Clock::now();
        for (auto it = due.begin(); it != due.end();) {
            if (it->at > now) {
                ++it;
                continue;
            }
            Answer(it->destination, it->extraTransmissions, it->nonce);
            LogFormat(LogLevel::Info, "answered %s: version %u with %zu patch servers%s",
                      AddressText(it->destination).c_str(), options.version, options.patchServers.size(),
                      SignedNote(it->nonce));
            it = due.erase(it);
        }
    }

    // extraTransmissions: resends of the answer, 0 for a source not heard before (AnswerPolicy).
    void Answer(const sockaddr_in& destination, int32_t extraTransmissions, const AnswerFor& nonce) {
        ELDPacket reply;
        WriteMasterAnswer(reply, options, answerKey, nonce);
        reply.EncryptPacket();
        unsigned char* bytes;
        int count;
        reply.GetBuffer(bytes, count);
        DatagramEndpoint& from = replyEndpoint ? *replyEndpoint : endpoint;
        from.SendTo(destination, bytes, count, 1000, extraTransmissions);
    }

    MasterOptions options;
    const std::vector<std::string> args;
    // Ours, and talked to by many peers at once: it takes all it has queued on each pass.
    DatagramEndpoint endpoint{WorkerPace::WholeQueues};
    std::unique_ptr<DatagramEndpoint> replyEndpoint;
    patchlib::SigningKey answerKey;
    std::vector<DueAnswer> due;
    AnswerPolicy answerPolicy;
    long versionRequests = 0;
};

}  // namespace

int main(int argc, char** argv) {
    MasterOptions options;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    switch (ParseMasterOptions(args, options, error)) {
    case tools::ParseResult::Error:
        std::fprintf(stderr, "elk_master: %s\n\n%s", error.c_str(), kMasterUsage);
        return 2;
    case tools::ParseResult::Help:
        std::fputs(kMasterUsage, stdout);
        return 0;
    case tools::ParseResult::Version:
        std::printf("elk_master %s\n", kToolVersion);
        return 0;
    case tools::ParseResult::Run:
        break;
    }
    // Line by line, so a test reading the output through a pipe or a file sees each line at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnReload);
    platform::NetStartup();
    int status = 0;
    {
        MasterServer server(options, args);
        if (server.Start()) server.Run();
        else status = 1;
    }
    if (status == 0) LogLine(LogLevel::Info, "stopped");
    platform::NetCleanup();
    return status;
}
