#include "PatchMaker.h"

#include "MappedFile.h"
#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/ContainerWriter.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/InstallPath.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/core/SmallDelta.h"
#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include <filesystem>

#include <set>

namespace patchmaker {

using patchlib::Bytes;
using patchlib::FileEntry;
using patchlib::FileOp;

namespace {

FileEntry NewContentEntry(FileOp op, const std::string& path, const patchlib::Digest& after, uint64_t afterSize) {
    FileEntry entry;
    entry.op = op;
    entry.path = path;
    entry.after = after;
    entry.afterSize = afterSize;
    return entry;
}

// The executable delta works on whole files: a suffix array of four bytes per byte of the old
// file, a remapped copy of it, and streams as long as the new file, beside both files: about
// eight to ten times the larger file (530 MB measured for a 64 MiB program). Up to 64 MiB that
// stays well under the maker's budget of 1 GB, and programs are far smaller; larger files get the
// block-matching delta, which holds a window of them only, or whole content.
constexpr uint64_t kMaxWholeFileDelta = uint64_t(64) << 20;
constexpr uint64_t kMaxSmallDeltaNew = 1 << 20;

// One direction of a changed file: the smallest of the candidates that the library which will
// apply it decodes. A program or library is tried as an executable delta as well; the
// block-matching delta stays a candidate beside it, since it needs no index of the old file and
// wins on a few scattered changes. Whole content, which every library reads, wins on small files
// and on files rewritten throughout such as compressed archives.
void AddChange(patchlib::ContainerWriter& patch, const std::string& path, const MappedFile& from, const MappedFile& to,
               const patchlib::Digest& fromDigest, const patchlib::Digest& toDigest,
               const patchlib::KnownFormats& formats) {
    const patchlib::WindowStep giveBack = [&from, &to] {
        from.GiveBack();
        to.GiveBack();
    };
    const bool executable = from.Size() <= kMaxWholeFileDelta && to.Size() <= kMaxWholeFileDelta &&
                            patchlib::IsX86Program(to.Data(), to.Size()) &&
                            (formats.KnowsDelta(patchlib::kExecutableDeltaFormat) ||
                             formats.KnowsDelta(patchlib::kExtendedExecutableDeltaFormat));
    std::vector<patchlib::MatchedRun> copies;
    patchlib::Spool best;
    bool found = false;
    // The block delta's matches also seed the executable delta's maps, for a library that reads
    // the executable delta without the block delta.
    if (formats.KnowsDelta(patchlib::kDeltaFormat) || executable) {
        patchlib::EncodeDelta(from.Data(), from.Size(), to.Data(), to.Size(), best, executable ? &copies : nullptr,
                              giveBack);
        found = formats.KnowsDelta(patchlib::kDeltaFormat);
        if (!found) best = patchlib::Spool();
    }
    FileOp op = FileOp::Delta;
    // Each delta names its format in its first byte.
    const auto keepIfSmaller = [&best, &found, &formats](const Bytes& delta) {
        if (delta.empty() || !formats.KnowsDelta(delta[0]) || (found && delta.size() >= best.Size())) return;
        best = patchlib::Spool();
        best.Write(delta.data(), delta.size());
        found = true;
    };
    if (executable) {
        patchlib::ExecutableMaps maps = patchlib::MapsOfCopies(from.Data(), from.Size(), to.Data(), to.Size(), copies);
        keepIfSmaller(patchlib::EncodeExecutableDelta(from.Data(), from.Size(), to.Data(), to.Size(), maps));
        giveBack();
    }
    // A small file's delta is mostly its own framing; deflate against the old file has none. It
    // is made in memory, and past its first 32 KiB the new file can no longer reach the old one.
    if (formats.KnowsDelta(patchlib::kSmallDeltaFormat) && from.Size() <= patchlib::kMaxSmallDeltaOld &&
        to.Size() <= kMaxSmallDeltaNew)
        keepIfSmaller(patchlib::EncodeSmallDelta(from.Data(), from.Size(), to.Data(), to.Size()));
    // The deltas compress their inserted bytes as whole content would, so whole content can only
    // win where they found little to copy; compressing it is not worth the time otherwise.
    if (!found || best.Size() > to.Size() / 4) {
        patchlib::Spool whole;
        patchlib::EncodeContent(to, whole);
        if (!found || whole.Size() <= best.Size()) best = std::move(whole), op = FileOp::Whole;
    }
    FileEntry entry = NewContentEntry(op, path, toDigest, to.Size());
    entry.before = fromDigest;
    patch.Add(entry, best);
}

void AddNew(patchlib::ContainerWriter& patch, const std::string& path, const patchlib::ChunkSource& content,
            const patchlib::Digest& digest, uint8_t flags = 0) {
    FileEntry entry = NewContentEntry(FileOp::Add, path, digest, content.Size());
    entry.flags = flags;
    patchlib::Spool encoded;
    patchlib::EncodeContent(content, encoded);
    patch.Add(entry, encoded);
}

void AddDelete(patchlib::ContainerWriter& patch, const std::string& path, const patchlib::Digest* before) {
    FileEntry entry;
    entry.op = FileOp::Delete;
    entry.path = path;
    if (before) entry.before = *before;
    else entry.flags = patchlib::kAnyBefore;
    patch.Add(entry, Bytes());
}

patchlib::Spool Signed(const patchlib::ContainerWriter& container, const patchlib::SigningKey& key) {
    patchlib::Spool out;
    container.WriteUnsigned(out);
    patchlib::Signature signature = key.Sign(Sha256Of(out));
    out.Write(signature.data(), signature.size());
    return out;
}

// A file where the other version has a folder (or the reverse) would need the folder made before
// the file is gone; a patch cannot do both in one step.
void CheckShapes(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b) {
    std::set<std::string> files;
    for (const auto& file : a) files.insert(patchlib::FoldedPath(file.first));
    for (const auto& file : b) {
        for (size_t slash = file.first.find('/'); slash != std::string::npos; slash = file.first.find('/', slash + 1))
            if (files.count(patchlib::FoldedPath(file.first.substr(0, slash))))
                throw MakerError("a file becomes a folder or a folder a file: " + file.first.substr(0, slash));
        auto other = a.find(file.first);
        if (other == a.end() && files.count(patchlib::FoldedPath(file.first)))
            throw MakerError("a file only changes the case of its name: " + file.first);
    }
}

bool FolderKey(const std::string& folder, patchlib::PublicKey& key) {
    std::string path = folder + "/" + kOperatorKeyFile;
    if (!std::filesystem::exists(path)) return false;
    Bytes text = ReadWholeFile(path);
    if (!patchlib::ParseOperatorKey(std::string(text.begin(), text.end()), key))
        throw MakerError("not an operator key: " + path);
    return true;
}

// A patch signed with another key than the installation's is refused by every installation.
void CheckKeys(const std::string& oldFolder, const std::string& newFolder, const patchlib::SigningKey& key,
               const patchlib::SigningKey* reverseKey) {
    patchlib::PublicKey oldKey, newKey;
    bool oldHasKey = FolderKey(oldFolder, oldKey), newHasKey = FolderKey(newFolder, newKey);
    if (!oldHasKey)
        throw MakerError(oldFolder + "/" + kOperatorKeyFile + ": missing; an installation without it takes no patch");
    if (oldKey != key.Public())
        throw MakerError(std::string("the old installation's ") + kOperatorKeyFile +
                         " is not the key the patch is signed with");
    if (!newHasKey)
        throw MakerError(std::string("the new installation has no ") + kOperatorKeyFile +
                         ": it could take no patch after this one");
    if (reverseKey && newHasKey && newKey != reverseKey->Public())
        throw MakerError(std::string("the new installation's ") + kOperatorKeyFile +
                         " is another key: the reverse patch needs its private key (--reverse-key)");
}

TargetFormats TargetFormatsFor(const std::string& startFolder, const MakeOptions& options) {
    return options.formatsOf.empty() ? FormatsOfRelease(startFolder) : FormatsOfFile(options.formatsOf);
}

uint32_t ContainerFormatFor(const patchlib::KnownFormats& formats) {
    return formats.KnowsContainer(patchlib::kCompactContainerFormat) ? patchlib::kCompactContainerFormat
                                                                     : patchlib::kContainerFormat;
}

}  // namespace

std::string ForwardPatchName(uint32_t from, uint32_t to) {
    return std::to_string(from) + "to" + std::to_string(to) + ".elp";
}

std::string ReversePatchName(uint32_t from, uint32_t to) {
    return std::to_string(to) + "to" + std::to_string(from) + ".rtp";
}

void SignContainer(Bytes& container, const patchlib::SigningKey& key) {
    size_t signedSize = container.size() - patchlib::kSignatureSize;
    patchlib::Signature signature = key.Sign(patchlib::Sha256Of(container.data(), signedSize));
    std::copy(signature.begin(), signature.end(), container.begin() + signedSize);
}

SpooledPatchPair MakeSpooledPatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from,
                                      uint32_t to, const patchlib::SigningKey& key, const MakeOptions& options) {
    if (from == to) throw MakerError("the two versions are the same");
    std::map<std::string, uint64_t> oldFiles = ListInstallFolder(oldFolder), newFiles = ListInstallFolder(newFolder);
    CheckShapes(oldFiles, newFiles);
    CheckShapes(newFiles, oldFiles);
    const bool carryReverse = options.carryReverse;
    const patchlib::SigningKey& reverseKey = options.reverseKey ? *options.reverseKey : key;
    CheckKeys(oldFolder, newFolder, key, carryReverse ? &reverseKey : nullptr);

    // Checked before any file is compared: a release without its library ends the make at once.
    const TargetFormats forwardFormats = TargetFormatsFor(oldFolder, options);
    const TargetFormats reverseFormats = carryReverse ? TargetFormatsFor(newFolder, options) : TargetFormats();

    SpooledPatchPair pair;
    pair.forwardName = ForwardPatchName(from, to);
    pair.reverseName = ReversePatchName(from, to);
    pair.forwardFormats = forwardFormats.followed;
    pair.reverseFormats = reverseFormats.followed;
    patchlib::ContainerWriter forward(from, to, ContainerFormatFor(forwardFormats.known)),
        reverse(to, from, ContainerFormatFor(reverseFormats.known));
    std::set<std::string> paths;
    for (const auto& file : oldFiles) paths.insert(file.first);
    for (const auto& file : newFiles) paths.insert(file.first);
    for (const std::string& path : paths) {
        bool inOld = oldFiles.count(path) != 0, inNew = newFiles.count(path) != 0;
        if (inOld && inNew) {
            MappedFile before(oldFolder + "/" + path), after(newFolder + "/" + path);
            if (before.SameAs(after)) continue;
            pair.changed.push_back(path);
            patchlib::Digest beforeDigest = Sha256Of(before), afterDigest = Sha256Of(after);
            AddChange(forward, path, before, after, beforeDigest, afterDigest, forwardFormats.known);
            if (carryReverse) AddChange(reverse, path, after, before, afterDigest, beforeDigest, reverseFormats.known);
        } else if (inNew) {
            pair.added.push_back(path);
            MappedFile after(newFolder + "/" + path);
            patchlib::Digest digest = Sha256Of(after);
            AddNew(forward, path, after, digest);
            if (carryReverse) AddDelete(reverse, path, &digest);
        } else {
            pair.deleted.push_back(path);
            MappedFile before(oldFolder + "/" + path);
            patchlib::Digest digest = Sha256Of(before);
            AddDelete(forward, path, &digest);
            if (carryReverse) AddNew(reverse, path, before, digest);
        }
    }
    if (!carryReverse) {
        pair.reverseName.clear();
        pair.forward = Signed(forward, key);
        return pair;
    }
    // The reverse patch removes itself, so that stepping down leaves the older installation as it was.
    AddDelete(reverse, pair.reverseName, nullptr);
    pair.reverse = Signed(reverse, reverseKey);
    AddNew(forward, pair.reverseName, pair.reverse, Sha256Of(pair.reverse), patchlib::kAnyBefore);
    pair.forward = Signed(forward, key);
    return pair;
}

PatchPair MakePatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from, uint32_t to,
                        const patchlib::SigningKey& key, const MakeOptions& options) {
    SpooledPatchPair spooled = MakeSpooledPatchPair(oldFolder, newFolder, from, to, key, options);
    PatchPair pair;
    static_cast<PatchChanges&>(pair) = std::move(spooled);
    pair.forward = spooled.forward.ToBytes();
    pair.reverse = spooled.reverse.ToBytes();
    return pair;
}

}  // namespace patchmaker
