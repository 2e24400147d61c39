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

void ContainerWriter::Add(const FileEntry& entry, Bytes data) { Add(entry, MemoryChunks(data.data(), data.size())); }

void ContainerWriter::Add(const FileEntry& entry, const ChunkSource& data) {
    entries_.push_back(entry);
    dataSizes_.push_back(entry.HasNew() ? data.Size() : 0);
    if (entry.HasNew()) data_.Append(data);
}

void ContainerWriter::WriteUnsigned(Spool& out) const {
    Bytes manifest;
    for (const FileEntry& entry : entries_) PutEntry(manifest, entry);  // sizes first; offsets follow
    uint64_t offset = kHeaderSize + manifest.size();
    std::vector<FileEntry> placed = entries_;
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i].dataOffset = placed[i].HasNew() ? offset : 0;
        placed[i].dataSize = dataSizes_[i];
        offset += placed[i].dataSize;
    }
    manifest.clear();
    for (const FileEntry& entry : placed) PutEntry(manifest, entry);

    Bytes head;
    PutBytes(head, kContainerMagic, sizeof kContainerMagic);
    PutU32(head, kContainerFormat);
    PutU32(head, fromVersion_);
    PutU32(head, toVersion_);
    PutU32(head, static_cast<uint32_t>(placed.size()));
    PutU64(head, manifest.size());
    PutU64(head, kHeaderSize + manifest.size() + data_.Size() + kSignatureSize);
    PutBytes(head, manifest.data(), manifest.size());
    out.Write(head.data(), head.size());
    out.Append(data_);
}

Bytes ContainerWriter::Finish() const {
    Spool out;
    WriteUnsigned(out);
    Bytes container = out.ToBytes();
    container.resize(container.size() + kSignatureSize, 0);
    return container;
}

}  // namespace patchlib
