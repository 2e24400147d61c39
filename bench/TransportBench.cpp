// Loopback figures of the datagram transport: round trip of a reliable single-datagram message,
// messages per second at 1 KB and 64 KB, and the CPU an idle endpoint burns. The worker polls
// its queues and sleeps 5 ms after every fifth pass, handling at most one outgoing message and one
// incoming datagram per pass; that, not the socket, bounds every figure here.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/Clock.h"
#include "platform/Network.h"
#include "platform/Socket.h"
#include "transport/DatagramEndpoint.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by RoundTrip before the echoing endpoint starts, because Echo gets no endpoint argument and
// dereferences this pointer.
DatagramEndpoint* echoEndpoint = nullptr;
std::mutex mutex;
std::condition_variable arrived;
// Messages delivered since the current measurement set it to zero; Count raises it under the mutex
// and WaitForCount compares it there.
long received = 0;

void Echo(sockaddr_in from, const unsigned char* payload, int32_t length) {
    echoEndpoint->SendTo(from, payload, length, 1000, 5);
}

void Count(sockaddr_in, const unsigned char*, int32_t) {
    std::lock_guard<std::mutex> guard(mutex);
    ++received;
    arrived.notify_all();
}

// The predicate is tested before the first sleep, so messages that came in earlier still count.
// False means the patience ran out first.
bool WaitForCount(long count, std::chrono::seconds patience) {
    std::unique_lock<std::mutex> guard(mutex);
    return arrived.wait_for(guard, patience, [&] { return received >= count; });
}

// Keeps the endpoint's own port, needed because the endpoints here start with port 0, and replaces
// only the IP address, in network byte order.
sockaddr_in LoopbackOf(const DatagramEndpoint& endpoint) {
    sockaddr_in address = endpoint.LocalAddress();
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Kernel plus user time of the whole process, so the worker's share is included along with the
// calling thread's.
double ProcessCpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts units of 100 ns: a sum of 30,000,000 gives 3.0 seconds.
    return static_cast<double>(value(kernel) + value(user)) / 1e7;
#else
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Keeps one message in flight at a time, so each sample is a full trip there and back without
// queueing behind others.
void RoundTrip(int rounds) {
    DatagramEndpoint client, echo;
    echoEndpoint = &echo;
    client.Start(Count, 0, "127.0.0.1");
    echo.Start(Echo, 0, "127.0.0.1");
    std::vector<double> times;
    const std::vector<unsigned char> payload(100, 0x5A);
    received = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        client.SendTo(LoopbackOf(echo), payload.data(), static_cast<int>(payload.size()), 1000, 5);
        // The count is cumulative, so round i waits for i + 1 replies.
        if (!WaitForCount(i + 1, std::chrono::seconds(10))) {
            std::printf("round trip: reply %d lost\n", i);
            return;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 500 rounds the sorted samples at indexes 250 and 495 are printed.
    std::printf("round trip, 100-byte reliable message: median %.2f ms, p99 %.2f ms (%d rounds)\n",
                times[times.size() / 2], times[times.size() * 99 / 100], rounds);
}

void Throughput(int size, int count) {
    DatagramEndpoint sender, receiver;
    sender.Start(Count, 0, "127.0.0.1");
    receiver.Start(Count, 0, "127.0.0.1");
    const std::vector<unsigned char> payload(static_cast<size_t>(size), 0xA5);
    received = 0;
    const auto start = Clock::now();
    // Sends without waiting for deliveries; the clock covers both this loop and the wait after it.
    for (int i = 0; i < count; ++i) sender.SendTo(LoopbackOf(receiver), payload.data(), size, 1000, 5);
    const bool complete = WaitForCount(count, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The rates use what actually arrived, so a run cut off at 120 seconds still gives figures,
    // marked INCOMPLETE.
    std::printf("throughput, %d-byte reliable messages: %.0f messages/s, %.2f MB/s (%ld of %d in %.2f s)%s\n", size,
                static_cast<double>(received) / seconds, static_cast<double>(received) * size / seconds / 1e6, received,
                count, seconds, complete ? "" : " INCOMPLETE");
}

void IdleCpu(int seconds) {
    DatagramEndpoint endpoint;
    endpoint.Start(Count, 0, "127.0.0.1");
    // Lets the cost of starting up pass before the first CPU reading.
    platform::SleepMs(200);
    const double before = ProcessCpuSeconds();
    const auto start = Clock::now();
    platform::SleepMs(static_cast<uint32_t>(seconds * 1000));
    const double cpu = ProcessCpuSeconds() - before;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // For example, 0.03 s of CPU over 3 s of wall time prints as 1.00%.
    std::printf("idle endpoint: %.2f%% of one core (%.3f s CPU in %.2f s)\n", 100.0 * cpu / wall, cpu, wall);
}

}  // namespace

int main() {
    platform::NetStartup();
    // The measurements run one after another because they share the counter; their endpoints are
    // locals, destroyed before NetCleanup.
    RoundTrip(500);
    Throughput(1000, 2000);
    Throughput(65523, 30);
    IdleCpu(3);
    platform::NetCleanup();
    return 0;
}
