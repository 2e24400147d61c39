// Test tools for real sockets on loopback: a plain UDP socket that collects what it receives, and
// inboxes for endpoint callbacks (which are plain functions, so each inbox is a static one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "support/WaitUntil.h"
#include "WireBytes.h"

using testsupport::kPatience;

struct Received {
    sockaddr_in from;
    Bytes bytes;
};

// A bare UDP socket on 127.0.0.1 that plays a remote peer by hand.
class RawSocket {
public:
    RawSocket() {
        handle = platform::Socket::Open(platform::kDatagramSocket);
        sockaddr_in any = Loopback(0);
        handle.Bind(any);
        handle.GetName(address);
        reader = std::thread([this] { Read(); });
    }

    ~RawSocket() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            closing = true;
        }
        // A datagram to itself wakes the reader on any platform; then the socket can go.
        const unsigned char wake = 0;
        handle.SendTo(&wake, 1, address);
        reader.join();
    }

    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    void Send(const Bytes& bytes, const sockaddr_in& to) {
        handle.SendTo(bytes.data(), static_cast<int>(bytes.size()), to);
    }

    // The next datagram received, in arrival order; false after kPatience without one.
    bool Next(Received& received) {
        std::unique_lock<std::mutex> guard(mutex);
        if (!arrived.wait_for(guard, kPatience, [this] { return !queue.empty(); })) return false;
        received = queue.front();
        queue.pop_front();
        return true;
    }

    sockaddr_in address{};

private:
    void Read() {
        unsigned char buffer[70000];
        for (;;) {
            sockaddr_in from{};
            const int size = handle.ReceiveFrom(buffer, sizeof buffer, from);
            std::lock_guard<std::mutex> guard(mutex);
            if (closing) return;
            if (size >= 0) {
                queue.push_back({from, Bytes(buffer, buffer + size)});
                arrived.notify_all();
            }
        }
    }

    platform::Socket handle;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Received> queue;
    bool closing = false;
    std::thread reader;
};

class Inbox {
public:
    void Add(const sockaddr_in& from, const unsigned char* payload, int32_t length) {
        std::lock_guard<std::mutex> guard(mutex);
        messages.push_back({from, Bytes(payload, payload + length)});
        arrived.notify_all();
    }

    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex);
        return arrived.wait_for(guard, kPatience, [&] { return messages.size() >= count; });
    }

    std::vector<Received> Messages() {
        std::lock_guard<std::mutex> guard(mutex);
        return messages;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(mutex);
        messages.clear();
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Received> messages;
};

template <int N>
Inbox& InboxOf() {
    static Inbox inbox;
    return inbox;
}

template <int N>
void DeliverTo(sockaddr_in from, const unsigned char* payload, int32_t length) {
    InboxOf<N>().Add(from, payload, length);
}
