#include "PatchMaker.h"

#include "patchlib/PatchLibrary.h"
#include "patchlib/core/Content.h"
#include "patchlib/core/ContainerWriter.h"
#include "patchlib/core/Delta.h"
#include "patchlib/core/InstallPath.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/maker/ExecutableDeltaEncoder.h"

#include <filesystem>

#include <set>

namespace patchmaker {

using patchlib::Bytes;
using patchlib::FileEntry;
using patchlib::FileOp;

namespace {

FileEntry NewContentEntry(FileOp op, const std::string& path, const Bytes& content) {
    FileEntry entry;
    entry.op = op;
    entry.path = path;
    entry.after = patchlib::Sha256Of(content.data(), content.size());
    entry.afterSize = content.size();
    return entry;
}

// One direction of a changed file: the smallest of the candidates. A program or library is
// tried as an executable delta as well; the block-matching delta stays a candidate beside it,
// since it needs no index of the old file and wins on a few scattered changes. Whole content
// wins on small files and on files rewritten throughout such as compressed archives.
void AddChange(patchlib::ContainerWriter& patch, const std::string& path, const Bytes& from, const Bytes& to) {
    std::vector<patchlib::MatchedRun> copies;
    Bytes best = patchlib::EncodeDelta(from.data(), from.size(), to.data(), to.size(), &copies);
    FileOp op = FileOp::Delta;
    if (patchlib::IsX86Program(to.data(), to.size()) && from.size() <= patchlib::kMaxExecutableDeltaOld) {
        patchlib::ExecutableMaps maps = patchlib::MapsOfCopies(from.data(), from.size(), to.data(), to.size(), copies);
        Bytes executable = patchlib::EncodeExecutableDelta(from.data(), from.size(), to.data(), to.size(), maps);
        if (executable.size() < best.size()) best = std::move(executable);
    }
    // The deltas compress their inserted bytes as whole content would, so whole content can only
    // win where they found little to copy; compressing it is not worth the time otherwise.
    if (best.size() > to.size() / 4) {
        Bytes whole = patchlib::EncodeContent(to.data(), to.size());
        if (whole.size() <= best.size()) best = std::move(whole), op = FileOp::Whole;
    }
    FileEntry entry = NewContentEntry(op, path, to);
    entry.before = patchlib::Sha256Of(from.data(), from.size());
    patch.Add(entry, std::move(best));
}

void AddNew(patchlib::ContainerWriter& patch, const std::string& path, const Bytes& content, uint8_t flags = 0) {
    FileEntry entry = NewContentEntry(FileOp::Add, path, content);
    entry.flags = flags;
    patch.Add(entry, patchlib::EncodeContent(content.data(), content.size()));
}

void AddDelete(patchlib::ContainerWriter& patch, const std::string& path, const Bytes* content) {
    FileEntry entry;
    entry.op = FileOp::Delete;
    entry.path = path;
    if (content) entry.before = patchlib::Sha256Of(content->data(), content->size());
    else entry.flags = patchlib::kAnyBefore;
    patch.Add(entry, Bytes());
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
    if (!patchlib::ParseOperatorKey(std::string(text.begin(), text.end()), key)) throw MakerError("not an operator key: " + path);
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
        throw MakerError(std::string("the old installation's ") + kOperatorKeyFile + " is not the key the patch is signed with");
    if (!newHasKey)
        throw MakerError(std::string("the new installation has no ") + kOperatorKeyFile + ": it could take no patch after this one");
    if (reverseKey && newHasKey && newKey != reverseKey->Public())
        throw MakerError(std::string("the new installation's ") + kOperatorKeyFile +
                         " is another key: the reverse patch needs its private key (--reverse-key)");
}

}  // namespace

std::string ForwardPatchName(uint32_t from, uint32_t to) { return std::to_string(from) + "to" + std::to_string(to) + ".elp"; }

std::string ReversePatchName(uint32_t from, uint32_t to) { return std::to_string(to) + "to" + std::to_string(from) + ".rtp"; }

void SignContainer(Bytes& container, const patchlib::SigningKey& key) {
    size_t signedSize = container.size() - patchlib::kSignatureSize;
    patchlib::Signature signature = key.Sign(patchlib::Sha256Of(container.data(), signedSize));
    std::copy(signature.begin(), signature.end(), container.begin() + signedSize);
}

PatchPair MakePatchPair(const std::string& oldFolder, const std::string& newFolder, uint32_t from, uint32_t to,
                        const patchlib::SigningKey& key, const MakeOptions& options) {
    if (from == to) throw MakerError("the two versions are the same");
    std::map<std::string, uint64_t> oldFiles = ListInstallFolder(oldFolder), newFiles = ListInstallFolder(newFolder);
    CheckShapes(oldFiles, newFiles);
    CheckShapes(newFiles, oldFiles);
    const bool carryReverse = options.carryReverse;
    const patchlib::SigningKey& reverseKey = options.reverseKey ? *options.reverseKey : key;
    CheckKeys(oldFolder, newFolder, key, carryReverse ? &reverseKey : nullptr);

    PatchPair pair;
    pair.forwardName = ForwardPatchName(from, to);
    pair.reverseName = ReversePatchName(from, to);
    patchlib::ContainerWriter forward(from, to), reverse(to, from);
    std::set<std::string> paths;
    for (const auto& file : oldFiles) paths.insert(file.first);
    for (const auto& file : newFiles) paths.insert(file.first);
    for (const std::string& path : paths) {
        bool inOld = oldFiles.count(path) != 0, inNew = newFiles.count(path) != 0;
        Bytes before = inOld ? ReadWholeFile(oldFolder + "/" + path) : Bytes();
        Bytes after = inNew ? ReadWholeFile(newFolder + "/" + path) : Bytes();
        if (inOld && inNew) {
            if (before == after) continue;
            pair.changed.push_back(path);
            AddChange(forward, path, before, after);
            if (carryReverse) AddChange(reverse, path, after, before);
        } else if (inNew) {
            pair.added.push_back(path);
            AddNew(forward, path, after);
            if (carryReverse) AddDelete(reverse, path, &after);
        } else {
            pair.deleted.push_back(path);
            AddDelete(forward, path, &before);
            if (carryReverse) AddNew(reverse, path, before);
        }
    }
    if (!carryReverse) {
        pair.reverseName.clear();
        pair.forward = forward.Finish();
        SignContainer(pair.forward, key);
        return pair;
    }
    // The reverse patch removes itself, so that stepping down leaves the older installation as it was.
    AddDelete(reverse, pair.reverseName, nullptr);
    pair.reverse = reverse.Finish();
    SignContainer(pair.reverse, reverseKey);
    AddNew(forward, pair.reverseName, pair.reverse, patchlib::kAnyBefore);
    pair.forward = forward.Finish();
    SignContainer(pair.forward, key);
    return pair;
}

}  // namespace patchmaker
