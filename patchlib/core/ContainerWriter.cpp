#include "patchlib/core/ContainerWriter.h"

namespace patchlib {

namespace {

void PutEntry(Bytes& out, const FileEntry& entry) {
    PutU8(out, static_cast<uint8_t>(entry.op));
    PutU8(out, entry.flags);
    PutU16(out, static_cast<uint16_t>(entry.path.size()));
    PutBytes(out, entry.path.data(), entry.path.size());
    if (entry.HasBefore()) PutBytes(out, entry.before.data(), entry.before.size());
    if (entry.HasNew()) {
        PutBytes(out, entry.after.data(), entry.after.size());
        PutU64(out, entry.afterSize);
        PutU64(out, entry.dataOffset);
        PutU64(out, entry.dataSize);
    }
}

}  // namespace

void ContainerWriter::Add(const FileEntry& entry, Bytes data) {
    entries_.push_back(entry);
    data_.push_back(std::move(data));
}

Bytes ContainerWriter::Finish() const {
    Bytes manifest;
    for (const FileEntry& entry : entries_) PutEntry(manifest, entry);  // sizes first; offsets follow
    uint64_t offset = kHeaderSize + manifest.size();
    std::vector<FileEntry> placed = entries_;
    uint64_t dataSize = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i].dataOffset = placed[i].HasNew() ? offset : 0;
        placed[i].dataSize = placed[i].HasNew() ? data_[i].size() : 0;
        offset += placed[i].dataSize;
        dataSize += placed[i].dataSize;
    }
    manifest.clear();
    for (const FileEntry& entry : placed) PutEntry(manifest, entry);

    Bytes out;
    PutBytes(out, kContainerMagic, sizeof kContainerMagic);
    PutU32(out, kContainerFormat);
    PutU32(out, fromVersion_);
    PutU32(out, toVersion_);
    PutU32(out, static_cast<uint32_t>(placed.size()));
    PutU64(out, manifest.size());
    PutU64(out, kHeaderSize + manifest.size() + dataSize + kSignatureSize);
    PutBytes(out, manifest.data(), manifest.size());
    for (size_t i = 0; i < placed.size(); ++i)
        if (placed[i].HasNew()) PutBytes(out, data_[i].data(), data_[i].size());
    out.resize(out.size() + kSignatureSize, 0);
    return out;
}

}  // namespace patchlib
