/*
 * Gathers the caller's bytes into filling_ and has one worker thread hash each buffer handed over,
 * in order. busy_, guarded by mutex_, decides who may touch hashing_ and hash_: the worker while
 * it is set, the caller while it is clear. Submit waits for busy_ to clear, swaps the buffers and
 * sets it; Work clears it again. Without a worker, Submit hashes on the caller's thread.
 */
#include "patchlib/core/BackgroundHash.h"

#include "patchlib/core/FileSystem.h"

#include <algorithm>
#include <system_error>

namespace patchlib {

BackgroundHash::BackgroundHash(std::unique_ptr<Sha256> hash) : hash_(std::move(hash)) {
    filling_.reserve(kSequentialChunk);
    hashing_.reserve(kSequentialChunk);
    try {
        worker_ = std::thread(&BackgroundHash::Work, this);
    } catch (const std::system_error&) {
    }
}

BackgroundHash::~BackgroundHash() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BackgroundHash::Update(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        size_t n = std::min(size, kSequentialChunk - filling_.size());
        filling_.insert(filling_.end(), p, p + n);
        p += n, size -= n;
        if (filling_.size() == kSequentialChunk) Submit();
    }
}

Digest BackgroundHash::Final() {
    if (!filling_.empty()) Submit();
    std::unique_lock<std::mutex> lock(mutex_);
    WaitIdle(lock);
    return hash_->Final();
}

void BackgroundHash::Submit() {
    if (!worker_.joinable()) {
        hash_->Update(filling_.data(), filling_.size());
        filling_.clear();
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
        // Swapping exchanges storage without copying; what comes back holds bytes already hashed,
        // which the clear below discards while keeping the capacity.
        filling_.swap(hashing_);
        busy_ = true;
    }
    changed_.notify_all();
    filling_.clear();
}

void BackgroundHash::WaitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
}

void BackgroundHash::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        // A buffer handed over before stop_ was set is still hashed, as busy_ is looked at first.
        if (!busy_) return;
        lock.unlock();
        hash_->Update(hashing_.data(), hashing_.size());
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace patchlib
