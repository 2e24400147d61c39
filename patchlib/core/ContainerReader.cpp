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
    uint32_t fromVersion = 0, toVersion = 0, entryCount = 0;
    uint64_t manifestSize = 0, containerSize = 0;
};

bool ReadHeader(InputFile& container, Header& header) {
    uint8_t raw[kHeaderSize];
    if (container.Size() < kHeaderSize + kSignatureSize || !container.ReadAt(0, raw, sizeof raw)) return false;
    ByteReader in(raw, sizeof raw);
    char magic[8];
    in.Copy(magic, sizeof magic);
    uint32_t format = in.U32();
    header.fromVersion = in.U32();
    header.toVersion = in.U32();
    header.entryCount = in.U32();
    header.manifestSize = in.U64();
    header.containerSize = in.U64();
    return in.Ok() && std::memcmp(magic, kContainerMagic, sizeof magic) == 0 && format == kContainerFormat &&
           header.containerSize == container.Size() && header.manifestSize <= kMaxManifestSize &&
           header.manifestSize <= header.containerSize - kHeaderSize - kSignatureSize;
}

// kPatchApplied, kPatchDamaged or kPatchUnsafePath for one entry.
PatchResult ReadEntry(ByteReader& in, uint64_t dataStart, uint64_t dataEnd, FileEntry& entry) {
    uint8_t op = in.U8();
    entry.flags = in.U8();
    entry.path = in.Text(in.U16());
    if (!in.Ok() || op < static_cast<uint8_t>(FileOp::Add) || op > static_cast<uint8_t>(FileOp::Delete) ||
        (entry.flags & ~kAnyBefore) != 0)
        return kPatchDamaged;
    entry.op = static_cast<FileOp>(op);
    if (entry.AnyBefore() && entry.op != FileOp::Add && entry.op != FileOp::Delete) return kPatchDamaged;
    if (entry.HasBefore()) in.Copy(entry.before.data(), entry.before.size());
    if (entry.HasNew()) {
        in.Copy(entry.after.data(), entry.after.size());
        entry.afterSize = in.U64();
        entry.dataOffset = in.U64();
        entry.dataSize = in.U64();
        if (entry.dataOffset < dataStart || entry.dataOffset > dataEnd || entry.dataSize > dataEnd - entry.dataOffset)
            return kPatchDamaged;
    }
    if (!in.Ok()) return kPatchDamaged;
    return IsSafeInstallPath(entry.path) ? kPatchApplied : kPatchUnsafePath;
}

}  // namespace

PatchResult CheckContainerSignature(InputFile& container, Crypto& crypto, const PublicKey& key) {
    Header header;
    if (!ReadHeader(container, header)) return kPatchDamaged;
    std::unique_ptr<Sha256> hash = crypto.NewSha256();
    if (!hash) return kPatchInternalError;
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
    const uint64_t dataStart = kHeaderSize + header.manifestSize;
    const uint64_t dataEnd = header.containerSize - kSignatureSize;

    manifest = PatchManifest();
    manifest.fromVersion = header.fromVersion;
    manifest.toVersion = header.toVersion;
    ByteReader in(raw.data(), raw.size());
    std::set<std::string> seen;
    for (uint32_t i = 0; i < header.entryCount; ++i) {
        FileEntry entry;
        PatchResult result = ReadEntry(in, dataStart, dataEnd, entry);
        if (result != kPatchApplied) return result;
        // One file named twice (perhaps in another case) would be patched from a state the
        // first entry has already changed.
        if (!seen.insert(FoldedPath(entry.path)).second) return kPatchUnsafePath;
        manifest.entries.push_back(std::move(entry));
    }
    return in.AtEnd() ? kPatchApplied : kPatchDamaged;
}

}  // namespace patchlib
