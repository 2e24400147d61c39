// Building a patch container (patch maker, tests). The caller signs the result: the last
// kSignatureSize bytes are left zero for the signature over all bytes before them, or, written
// unsigned, are the signer's to append. The entries' data waits in a spool, so that a container
// of any size is built in bounded memory.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/PatchFormat.h"
#include "patchlib/core/Spool.h"

namespace patchlib {

class ContainerWriter {
public:
    // Format 1 is for the libraries that read no other.
    ContainerWriter(uint32_t fromVersion, uint32_t toVersion, uint32_t format = kCompactContainerFormat);

    // The entry's data offset and size are where `data` lands; `data` is empty for Delete.
    void Add(const FileEntry& entry, Bytes data);
    void Add(const FileEntry& entry, const ChunkSource& data);
    Bytes Finish() const;
    // The container without its signature.
    void WriteUnsigned(Spool& out) const;

private:
    uint32_t fromVersion_, toVersion_, format_;
    std::vector<FileEntry> entries_;
    std::vector<uint64_t> dataSizes_;
    Spool data_;
};

}  // namespace patchlib
