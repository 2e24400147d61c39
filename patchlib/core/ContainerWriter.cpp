#include "patchlib/core/ContainerWriter.h"

#include <stdexcept>

namespace patchlib {

namespace {

size_t SharedStart(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

void PutEntry(Bytes& out, const FileEntry& entry, const std::string& previousPath, uint64_t dataSize) {
    PutU8(out, static_cast<uint8_t>(entry.op));
    PutU8(out, entry.flags);
    const size_t shared = SharedStart(previousPath, entry.path);
    PutVarint(out, shared);
    PutVarint(out, entry.path.size() - shared);
    PutBytes(out, entry.path.data() + shared, entry.path.size() - shared);
    if (entry.HasBefore()) PutBytes(out, entry.before.data(), entry.before.size());
    if (entry.HasNew()) {
        PutBytes(out, entry.after.data(), entry.after.size());
        PutVarint(out, entry.afterSize);
        PutVarint(out, dataSize);
    }
}

}  // namespace

void ContainerWriter::Add(const FileEntry& entry, Bytes data) { Add(entry, MemoryChunks(data.data(), data.size())); }

void ContainerWriter::Add(const FileEntry& entry, const ChunkSource& data) {
    if (entry.path.size() > kMaxPathSize) throw std::invalid_argument("path too long for a patch: " + entry.path);
    entries_.push_back(entry);
    dataSizes_.push_back(entry.HasNew() ? data.Size() : 0);
    if (entry.HasNew()) data_.Append(data);
}

void ContainerWriter::WriteUnsigned(Spool& out) const {
    Bytes manifest;
    for (size_t i = 0; i < entries_.size(); ++i)
        PutEntry(manifest, entries_[i], i > 0 ? entries_[i - 1].path : std::string(), dataSizes_[i]);

    Bytes head;
    PutBytes(head, kContainerMagic, sizeof kContainerMagic);
    PutU32(head, kCompactContainerFormat);
    PutU32(head, fromVersion_);
    PutU32(head, toVersion_);
    PutU32(head, static_cast<uint32_t>(entries_.size()));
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
