/*
 * Checks a patch container's header and signature and turns its manifest into a list of file
 * entries. Both public functions start with ReadHeader, whose limits the later size arithmetic
 * relies on. CheckContainerSignature hashes the container in chunks; ReadManifest loads the
 * manifest whole and passes ReadEntry the path before and a running data position, which the
 * compact format needs. ReadManifest does not check the signature itself, so the caller has to do
 * that first.
 */
#include "patchlib/core/ContainerReader.h"

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/InstallPath.h"

#include <cstring>
#include <set>

namespace patchlib {

namespace {

// Far beyond any real installation, and small enough to read at once in a 32-bit process.
constexpr uint64_t kMaxManifestSize = 64u << 20;

struct Header {
    uint32_t format = 0, fromVersion = 0, toVersion = 0, entryCount = 0;
    uint64_t manifestSize = 0, containerSize = 0;
};

bool ReadHeader(InputFile& container, Header& header) {
    uint8_t raw[kHeaderSize];
    if (container.Size() < kHeaderSize + kSignatureSize || !container.ReadAt(0, raw, sizeof raw)) return false;
    ByteReader in(raw, sizeof raw);
    char magic[8];
    in.Copy(magic, sizeof magic);
    header.format = in.U32();
    header.fromVersion = in.U32();
    header.toVersion = in.U32();
    header.entryCount = in.U32();
    header.manifestSize = in.U64();
    header.containerSize = in.U64();
    // Once containerSize equals the real size, the first test above has shown it to be at least
    // header plus signature, so the last subtraction cannot wrap below zero. The order of these
    // conditions matters.
    return in.Ok() && std::memcmp(magic, kContainerMagic, sizeof magic) == 0 &&
           (header.format == kContainerFormat || header.format == kCompactContainerFormat) &&
           header.containerSize == container.Size() && header.manifestSize <= kMaxManifestSize &&
           header.manifestSize <= header.containerSize - kHeaderSize - kSignatureSize;
}

// Where the entries' data lies: the container's range for it, and in format 2 the offset at which
// the next entry's data begins, right after the one before.
struct DataRange {
    uint64_t start, end, next;
};

// The path of format 2: its start is the path before's.
bool ReadSharedPath(ByteReader& in, const std::string& previous, std::string& path) {
    uint64_t shared = in.Varint(), rest = in.Varint();
    // previous passed this same limit when it was read, or is empty for the first entry, so
    // kMaxPathSize - shared cannot wrap. After "data/a.txt", shared 5 and rest 5 with the text
    // "b.txt" give "data/b.txt".
    if (!in.Ok() || shared > previous.size() || rest > kMaxPathSize - shared) return false;
    path = previous.substr(0, static_cast<size_t>(shared)) + in.Text(static_cast<size_t>(rest));
    return in.Ok();
}

// kPatchApplied, kPatchDamaged or kPatchUnsafePath for one entry.
PatchResult ReadEntry(ByteReader& in, uint32_t format, const std::string& previousPath, DataRange& data,
                      FileEntry& entry) {
    uint8_t op = in.U8();
    entry.flags = in.U8();
    if (format == kContainerFormat) entry.path = in.Text(in.U16());
    else if (!ReadSharedPath(in, previousPath, entry.path)) return kPatchDamaged;
    // The raw byte is range-checked before it becomes a FileOp, and a flag bit outside kAnyBefore
    // is refused instead of ignored.
    if (!in.Ok() || op < static_cast<uint8_t>(FileOp::Add) || op > static_cast<uint8_t>(FileOp::Delete) ||
        (entry.flags & ~kAnyBefore) != 0)
        return kPatchDamaged;
    entry.op = static_cast<FileOp>(op);
    if (entry.AnyBefore() && entry.op != FileOp::Add && entry.op != FileOp::Delete) return kPatchDamaged;
    if (entry.HasBefore()) in.Copy(entry.before.data(), entry.before.size());
    if (entry.HasNew()) {
        in.Copy(entry.after.data(), entry.after.size());
        if (format == kContainerFormat) {
            entry.afterSize = in.U64();
            entry.dataOffset = in.U64();
            entry.dataSize = in.U64();
        } else {
            entry.afterSize = in.Varint();
            entry.dataOffset = data.next;
            entry.dataSize = in.Varint();
        }
        // Subtracting from end avoids the overflow that offset plus size could have: with a range
        // of 100 to 200, offset 150 and size 60 fail because 60 is more than the 50 left.
        if (entry.dataOffset < data.start || entry.dataOffset > data.end ||
            entry.dataSize > data.end - entry.dataOffset)
            return kPatchDamaged;
        data.next = entry.dataOffset + entry.dataSize;
    }
    // Covers the copies and sizes above, whose results were not checked one by one; the path is
    // judged only once the entry is complete.
    if (!in.Ok()) return kPatchDamaged;
    return IsSafeInstallPath(entry.path) ? kPatchApplied : kPatchUnsafePath;
}

}  // namespace

PatchResult CheckContainerSignature(InputFile& container, Crypto& crypto, const PublicKey& key) {
    Header header;
    if (!ReadHeader(container, header)) return kPatchDamaged;
    std::unique_ptr<Sha256> hash = crypto.NewSha256();
    if (!hash) return kPatchInternalError;
    // The signature is the container's tail and cannot cover itself, so the hash stops just before
    // it.
    const uint64_t signedSize = header.containerSize - kSignatureSize;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kSequentialChunk, signedSize)));
    for (uint64_t at = 0; at < signedSize;) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), signedSize - at));
        if (!container.ReadAt(at, buffer.data(), chunk)) return kPatchUnreadable;
        hash->Update(buffer.data(), chunk);
        at += chunk;
    }
    Signature signature;
    if (!container.ReadAt(signedSize, signature.data(), signature.size())) return kPatchUnreadable;
    return crypto.Verify(key, hash->Final(), signature) ? kPatchApplied : kPatchBadSignature;
}

PatchResult ReadManifest(InputFile& container, PatchManifest& manifest) {
    Header header;
    if (!ReadHeader(container, header)) return kPatchDamaged;
    std::vector<uint8_t> raw(static_cast<size_t>(header.manifestSize));
    if (!container.ReadAt(kHeaderSize, raw.data(), raw.size())) return kPatchUnreadable;
    DataRange data;
    data.start = data.next = kHeaderSize + header.manifestSize;
    data.end = header.containerSize - kSignatureSize;

    // From here on an early return leaves the entries read so far in manifest, so it may be used
    // only on kPatchApplied.
    manifest = PatchManifest();
    manifest.fromVersion = header.fromVersion;
    manifest.toVersion = header.toVersion;
    ByteReader in(raw.data(), raw.size());
    std::set<std::string> seen;
    // entryCount is not bounded by the header check, but an entry too many fails at its first read
    // past the manifest's end.
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        FileEntry entry;
        PatchResult result = ReadEntry(
            in, header.format, manifest.entries.empty() ? std::string() : manifest.entries.back().path, data, entry);
        if (result != kPatchApplied) return result;
        // One file named twice (perhaps in another case) would be patched from a state the
        // first entry has already changed.
        if (!seen.insert(FoldedPath(entry.path)).second) return kPatchUnsafePath;
        manifest.entries.push_back(std::move(entry));
    }
    // In format 2 the data fills its range: no byte of the container is left unaccounted for.
    return in.AtEnd() && (header.format == kContainerFormat || data.next == data.end) ? kPatchApplied : kPatchDamaged;
}

}  // namespace patchlib
