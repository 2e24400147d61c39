/*
 * Hashes queued files on a worker thread and returns the results by queue number. Files are added
 * first; Start then makes one hash and one result slot for each. Wait joins the worker before
 * results_ is handed out, which is why no lock is needed.
 */
#include "patchlib/core/PendingDigests.h"

#include "patchlib/core/PatchEngine.h"

#include <system_error>

namespace patchlib {

PendingDigests::~PendingDigests() {
    if (worker_.joinable()) worker_.join();
}

size_t PendingDigests::Add(std::unique_ptr<InputFile> file) {
    files_.push_back(std::move(file));
    return files_.size() - 1;
}

void PendingDigests::Start(Crypto& crypto) {
    // The hashes are made here, so that the thread asks the provider for nothing.
    for (size_t i = 0; i < files_.size(); ++i) hashes_.push_back(crypto.NewSha256());
    results_.resize(files_.size());
    try {
        worker_ = std::thread(&PendingDigests::ReadAll, this);
    } catch (const std::system_error&) {
    }
}

const std::vector<PendingDigests::Result>& PendingDigests::Wait() {
    // If the thread could not be started, worker_ is not joinable and done_ is still false, so the
    // files are read here; a later call finds done_ set and returns the same results.
    if (worker_.joinable()) worker_.join();
    else if (!done_) ReadAll();
    return results_;
}

void PendingDigests::ReadAll() {
    for (size_t i = 0; i < results_.size(); ++i) {
        Result& result = results_[i];
        result.size = files_[i]->Size();
        try {
            result.read = hashes_[i] && HashWith(*files_[i], *hashes_[i], result.digest);
        } catch (const std::exception&) {
            result.read = false;  // out of memory: the file counts as unreadable
        }
        // Only the file is released: files_ keeps its length, so Count and the numbers Add gave
        // out still hold.
        files_[i].reset();
    }
    done_ = true;
}

}  // namespace patchlib
