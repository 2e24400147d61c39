// An installation file as the patch maker reads it: mapped, not read into memory, so that files
// of any size can be matched against each other. The maker gives the pages back (GiveBack) each
// time it has gone through another window of the files, so that its resident memory stays a
// window of them whatever their size; the system keeps them in its cache meanwhile.
#pragma once

#include "patchlib/core/ChunkSource.h"
#include "patchlib/core/Crypto.h"

#include <string>

namespace patchmaker {

class MappedFile : public patchlib::ChunkSource {
public:
    // Throws MakerError when the file cannot be opened or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile() override;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* Data() const { return data_; }
    uint64_t Size() const override { return size_; }
    // Pieces of one window each, the pages given back after each.
    void ForEachChunk(const patchlib::ChunkTaker& take) const override;
    void GiveBack() const;

    bool SameAs(const MappedFile& other) const;

private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

patchlib::Digest Sha256Of(const patchlib::ChunkSource& content);

}  // namespace patchmaker
