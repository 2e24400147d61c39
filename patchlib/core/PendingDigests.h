// The digests of large old files, taken on a thread of their own while the engine stages the
// new ones: reading an old file to check it costs no time beside decoding its delta. The files
// stay open from the moment they are planned, so that on Win32 nobody can change them before
// they are read.
#pragma once

#include "patchlib/core/Crypto.h"
#include "patchlib/core/FileSystem.h"

#include <thread>
#include <vector>

namespace patchlib {

class PendingDigests {
public:
    struct Result {
        bool read = false;  // false when the file could not be read to its end
        Digest digest{};
        uint64_t size = 0;
    };

    PendingDigests() = default;
    ~PendingDigests();
    PendingDigests(const PendingDigests&) = delete;
    PendingDigests& operator=(const PendingDigests&) = delete;

    // Queues an open file; its number is the count of files queued before it.
    size_t Add(std::unique_ptr<InputFile> file);
    bool Empty() const { return files_.empty(); }
    size_t Count() const { return files_.size(); }
    // Starts reading; without a thread, the files are read at Wait.
    void Start(Crypto& crypto);
    // One result per queued file, in order; the files are closed.
    const std::vector<Result>& Wait();

private:
    void ReadAll();

    std::vector<std::unique_ptr<InputFile>> files_;
    std::vector<std::unique_ptr<Sha256>> hashes_;
    std::vector<Result> results_;
    std::thread worker_;
    bool done_ = false;
};

}  // namespace patchlib
