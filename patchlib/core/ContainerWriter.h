// Building a patch container (patch maker, tests). The caller signs the result: the last
// kSignatureSize bytes are left zero for the signature over all bytes before them.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/PatchFormat.h"

namespace patchlib {

class ContainerWriter {
public:
    ContainerWriter(uint32_t fromVersion, uint32_t toVersion) : fromVersion_(fromVersion), toVersion_(toVersion) {}

    // The entry's data offset and size are filled in by Finish; `data` is empty for Delete.
    void Add(const FileEntry& entry, Bytes data);
    Bytes Finish() const;

private:
    uint32_t fromVersion_, toVersion_;
    std::vector<FileEntry> entries_;
    std::vector<Bytes> data_;
};

}  // namespace patchlib
