// A SHA-256 computed on a thread of its own while the caller goes on: the digest of a new file
// costs no time beside decoding and writing it. Bytes are copied into one of two buffers; one
// fills while the other is hashed.
#pragma once

#include "patchlib/core/Crypto.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace patchlib {

class BackgroundHash : public Sha256 {
public:
    explicit BackgroundHash(std::unique_ptr<Sha256> hash);
    ~BackgroundHash() override;
    BackgroundHash(const BackgroundHash&) = delete;
    BackgroundHash& operator=(const BackgroundHash&) = delete;

    void Update(const void* data, size_t size) override;
    Digest Final() override;

private:
    // Hands the filled buffer over once the thread is done with the other one.
    void Submit();
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    void Work();

    std::unique_ptr<Sha256> hash_;
    std::vector<uint8_t> filling_, hashing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;  // `hashing_` holds bytes the thread has not hashed yet
    bool stop_ = false;
    std::thread worker_;  // not joinable when no thread could be started: then it hashes in place
};

}  // namespace patchlib
