/*
 * Collects the files and index lines of one command and leaves their places untouched until
 * Commit. The index text is read once in the constructor, changed by each AddIndexLine and written
 * back whole. Without an index file AddIndexLine does nothing, and Commit handles the files alone.
 */
#include "Publication.h"

#include "InstallFolder.h"
#include "PatchIndexFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace patchmaker {

namespace {

// The draft lies in the same folder as its final path, so that the rename stays within one folder
// and replaces an older file in one step.
std::string DraftOf(const std::string& path) { return path + ".part"; }

void WriteDraft(const std::string& path, const patchlib::ChunkSource& data) {
    std::ofstream out(DraftOf(path), std::ios::binary | std::ios::trunc);
    data.ForEachChunk([&out](const uint8_t* chunk, size_t size) {
        out.write(reinterpret_cast<const char*>(chunk), static_cast<std::streamsize>(size));
    });
    // A failed open or write leaves the stream in a failed state, so this one test covers the open
    // and each chunk.
    if (!out.flush()) throw MakerError("cannot write " + DraftOf(path) + " (is the folder there and writable?)");
}

}  // namespace

Publication::Publication(std::string outFolder, std::string indexFile)
    : outFolder_(std::move(outFolder)), indexFile_(std::move(indexFile)) {
    // Read now, so that an index that cannot be read stops the command before any patch is made.
    if (!indexFile_.empty()) indexText_ = ReadIndexText(indexFile_);
}

void Publication::AddFile(const std::string& name, patchlib::Bytes data) {
    patchlib::Spool spooled;
    spooled.Write(data.data(), data.size());
    AddFile(name, std::move(spooled));
}

void Publication::AddFile(const std::string& name, patchlib::Spool data) {
    files_.push_back({outFolder_ + "/" + name, std::move(data)});
}

void Publication::AddIndexLine(uint32_t installed, const std::string& name, uint32_t target) {
    if (indexFile_.empty()) return;
    // Each call edits the result of the call before, so the lines of several patches gather in one
    // text.
    indexText_ = WithIndexLine(indexText_, installed, name, target);
    indexLines_.push_back(std::to_string(installed) + " " + name + " " + std::to_string(target));
    indexChanged_ = true;
}

void Publication::Commit() {
    struct Draft {
        std::string path;
        const patchlib::ChunkSource& data;
    };
    std::vector<Draft> all;
    for (const File& file : files_) all.push_back({file.path, file.data});
    // A Draft only refers to its data, so this view is declared outside the condition below and
    // lives until the drafts are written.
    const patchlib::MemoryChunks index(reinterpret_cast<const uint8_t*>(indexText_.data()), indexText_.size());
    if (indexChanged_) all.push_back({indexFile_, index});
    // A folder that could not be made shows up as a failed draft, whose message names the path.
    std::error_code ignored;
    std::filesystem::create_directories(outFolder_, ignored);
    size_t written = 0;
    try {
        for (; written < all.size(); ++written) WriteDraft(all[written].path, all[written].data);
    } catch (const std::exception&) {  // a spool that cannot be read back too
        // written is the position of the draft that failed, and its partial file goes too: after a
        // failure at the third of four, written is 2 and drafts 0 to 2 are removed.
        for (size_t i = 0; i <= written && i < all.size(); ++i) std::remove(DraftOf(all[i].path).c_str());
        throw;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (std::rename(DraftOf(all[i].path).c_str(), all[i].path.c_str()) == 0) continue;
        for (size_t j = i; j < all.size(); ++j) std::remove(DraftOf(all[j].path).c_str());
        throw MakerError("cannot put " + all[i].path + " in place" +
                         (i > 0 ? std::string(" (files before it are in place, the index is not)") : std::string()));
    }
}

std::vector<std::string> Publication::Summary() const {
    std::vector<std::string> lines;
    for (const File& file : files_)
        lines.push_back("wrote " + file.path + " (" + std::to_string(file.data.Size()) + " bytes)");
    for (const std::string& line : indexLines_) lines.push_back("index " + indexFile_ + ": " + line);
    return lines;
}

}  // namespace patchmaker
