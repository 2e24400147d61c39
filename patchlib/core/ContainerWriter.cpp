/*
 * Collects entries and their data, then lays them out as header, manifest, data and room for a
 * signature. Add keeps entries_ and dataSizes_ in step, one size per entry, and appends the data
 * to data_ in the same order. WriteUnsigned derives the offsets and sizes from these, so data and
 * manifest agree only as long as that order is kept. Finish does the same in memory and adds the
 * blank signature.
 */
#include "patchlib/core/ContainerWriter.h"

#include <stdexcept>
#include <string>

namespace patchlib {

namespace {

size_t SharedStart(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// Format 1: fixed-size numbers, and the data offset of every entry.
void PutFullEntry(Bytes& out, const FileEntry& entry, uint64_t dataOffset, uint64_t dataSize) {
    PutU8(out, static_cast<uint8_t>(entry.op));
    PutU8(out, entry.flags);
    PutU16(out, static_cast<uint16_t>(entry.path.size()));
    PutBytes(out, entry.path.data(), entry.path.size());
    if (entry.HasBefore()) PutBytes(out, entry.before.data(), entry.before.size());
    if (entry.HasNew()) {
        PutBytes(out, entry.after.data(), entry.after.size());
        PutU64(out, entry.afterSize);
        PutU64(out, dataOffset);
        PutU64(out, dataSize);
    }
}

// Format 2 stores no data offset: the reader adds up the data sizes, starting where the manifest
// ends. The path gives only what differs from the one before, so entries must be written in the
// order they will be read.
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

ContainerWriter::ContainerWriter(uint32_t fromVersion, uint32_t toVersion, uint32_t format)
    : fromVersion_(fromVersion), toVersion_(toVersion), format_(format) {
    if (format != kContainerFormat && format != kCompactContainerFormat)
        throw std::invalid_argument("no such container format: " + std::to_string(format));
}

void ContainerWriter::Add(const FileEntry& entry, Bytes data) { Add(entry, MemoryChunks(data.data(), data.size())); }

void ContainerWriter::Add(const FileEntry& entry, const ChunkSource& data) {
    if (entry.path.size() > kMaxPathSize) throw std::invalid_argument("path too long for a patch: " + entry.path);
    entries_.push_back(entry);
    // An entry without new content still gets a size of 0, so that both vectors share one index.
    dataSizes_.push_back(entry.HasNew() ? data.Size() : 0);
    if (entry.HasNew()) data_.Append(data);
}

void ContainerWriter::WriteUnsigned(Spool& out) const {
    Bytes manifest;
    if (format_ == kContainerFormat) {
        // The entries' sizes do not depend on their numbers: a first pass finds where the data starts.
        for (const FileEntry& entry : entries_) PutFullEntry(manifest, entry, 0, 0);
        uint64_t offset = kHeaderSize + manifest.size();
        manifest.clear();
        for (size_t i = 0; i < entries_.size(); ++i) {
            // With data sizes 10, 0 and 20 and the second entry lacking new content, the offsets
            // are the data start, 0, and the data start plus 10.
            PutFullEntry(manifest, entries_[i], entries_[i].HasNew() ? offset : 0, dataSizes_[i]);
            offset += dataSizes_[i];
        }
    } else {
        for (size_t i = 0; i < entries_.size(); ++i)
            PutEntry(manifest, entries_[i], i > 0 ? entries_[i - 1].path : std::string(), dataSizes_[i]);
    }

    Bytes head;
    PutBytes(head, kContainerMagic, sizeof kContainerMagic);
    PutU32(head, format_);
    PutU32(head, fromVersion_);
    PutU32(head, toVersion_);
    PutU32(head, static_cast<uint32_t>(entries_.size()));
    PutU64(head, manifest.size());
    // Counts the signature although it is not written here: the reader compares this number with
    // the size of the finished file.
    PutU64(head, kHeaderSize + manifest.size() + data_.Size() + kSignatureSize);
    PutBytes(head, manifest.data(), manifest.size());
    out.Write(head.data(), head.size());
    out.Append(data_);
}

Bytes ContainerWriter::Finish() const {
    Spool out;
    WriteUnsigned(out);
    Bytes container = out.ToBytes();
    // The zeros bring the container to the length its header states.
    container.resize(container.size() + kSignatureSize, 0);
    return container;
}

}  // namespace patchlib
