// A hostile installation for the fuzz targets: files and folders in memory, names compared
// without regard to case as Windows does, and the changing operations failing whenever a bit of
// the fuzzer's mask says so (a full disk, a file in use).
#pragma once

#include "patchlib/core/FileSystem.h"
#include "patchlib/core/InstallPath.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace fuzzing {

// Keeps files as a map from folded path to whole content and folders as a separate set, so a path
// is folded before it is looked up. Operations that alter either one ask Change() first, so a
// failed one leaves both as they were. Put and the queries do not count as operations, so a target
// can lay out its starting state without using up mask bits. A writer from Create stores straight
// into the map and draws on the same counter, so failures depend on the mask and the order of
// calls.
class MemoryInstallation : public patchlib::FileSystem {
public:
    explicit MemoryInstallation(uint32_t failMask) : failMask_(failMask) {}

    void Put(const std::string& path, const std::string& content) { files_[patchlib::FoldedPath(path)] = content; }
    // Keys are in folded spelling, which callers must compare against. The reference is live, so a
    // snapshot needs a copy.
    const std::map<std::string, std::string>& Files() const { return files_; }

    std::unique_ptr<patchlib::InputFile> OpenRead(const std::string& path, patchlib::IoStatus& status) override {
        auto it = files_.find(patchlib::FoldedPath(path));
        status = it == files_.end() ? patchlib::IoStatus::NotFound : patchlib::IoStatus::Ok;
        if (it == files_.end()) return nullptr;
        // The reader gets its own copy of the content, so a later change or removal of the file
        // does not disturb it.
        return std::unique_ptr<patchlib::InputFile>(new Input(it->second));
    }
    std::unique_ptr<patchlib::OutputFile> Create(const std::string& path, patchlib::IoStatus& status) override {
        if ((status = Change()) != patchlib::IoStatus::Ok) return nullptr;
        // The file exists, empty, from here on, before any Write or Commit.
        files_[patchlib::FoldedPath(path)].clear();
        return std::unique_ptr<patchlib::OutputFile>(new Output(*this, patchlib::FoldedPath(path)));
    }
    patchlib::IoStatus FileExists(const std::string& path) override {
        return files_.count(patchlib::FoldedPath(path)) ? patchlib::IoStatus::Ok : patchlib::IoStatus::NotFound;
    }
    patchlib::IoStatus Rename(const std::string& from, const std::string& to) override {
        // An occupied target is refused without using up an operation number.
        if (files_.count(patchlib::FoldedPath(to))) return patchlib::IoStatus::Failed;
        return Replace(from, to);
    }
    patchlib::IoStatus Replace(const std::string& from, const std::string& to) override {
        auto it = files_.find(patchlib::FoldedPath(from));
        if (it == files_.end()) return patchlib::IoStatus::NotFound;
        patchlib::IoStatus status = Change();
        if (status != patchlib::IoStatus::Ok) return status;
        std::string content = std::move(it->second);
        // Erasing before the insert matters when both names fold to the same key: the other order
        // would delete the file just stored.
        files_.erase(it);
        files_[patchlib::FoldedPath(to)] = std::move(content);
        return patchlib::IoStatus::Ok;
    }
    patchlib::IoStatus Remove(const std::string& path) override {
        auto it = files_.find(patchlib::FoldedPath(path));
        if (it == files_.end()) return patchlib::IoStatus::NotFound;
        patchlib::IoStatus status = Change();
        if (status == patchlib::IoStatus::Ok) files_.erase(it);
        return status;
    }
    bool IsFolder(const std::string& path) override { return folders_.count(patchlib::FoldedPath(path)) != 0; }
    patchlib::IoStatus MakeFolder(const std::string& path) override {
        patchlib::IoStatus status = Change();
        if (status == patchlib::IoStatus::Ok) folders_.insert(patchlib::FoldedPath(path));
        return status;
    }
    patchlib::IoStatus RemoveFolder(const std::string& path) override {
        // The slash keeps siblings apart: "data/" is no prefix of "data2/a.txt".
        const std::string folded = patchlib::FoldedPath(path) + "/";
        for (const auto& file : files_)
            if (file.first.compare(0, folded.size(), folded) == 0) return patchlib::IoStatus::Failed;
        patchlib::IoStatus status = Change();
        if (status == patchlib::IoStatus::Ok) folders_.erase(patchlib::FoldedPath(path));
        return status;
    }
    bool FreeSpace(uint64_t& bytes) override {
        bytes = uint64_t{1} << 40;
        // Bit 0 also decides operations 0, 32, 64 and so on.
        return (failMask_ & 1) == 0;
    }

private:
    class Input : public patchlib::InputFile {
    public:
        explicit Input(std::string content) : content_(std::move(content)) {}
        uint64_t Size() const override { return content_.size(); }
        bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
            // Testing the offset first keeps the subtraction from wrapping. With 10 bytes, offset
            // 8 and size 3 fail since 3 > 2, while offset 10 and size 0 succeed.
            if (offset > content_.size() || size > content_.size() - offset) return false;
            if (size) std::memcpy(buffer, content_.data() + offset, size);
            return true;
        }

    private:
        std::string content_;
    };
    class Output : public patchlib::OutputFile {
    public:
        Output(MemoryInstallation& fs, std::string key) : fs_(fs), key_(std::move(key)) {}
        patchlib::IoStatus Write(const void* data, size_t size) override {
            patchlib::IoStatus status = fs_.Change();
            if (status == patchlib::IoStatus::Ok) fs_.files_[key_].append(static_cast<const char*>(data), size);
            return status;
        }
        // The bytes are already in the map, so a failure here leaves them there.
        patchlib::IoStatus Commit() override { return fs_.Change(); }

    private:
        MemoryInstallation& fs_;
        std::string key_;
    };

    // Operation n fails when bit n % 32 of the mask is set: Failed, or DiskFull every third time.
    patchlib::IoStatus Change() {
        // The count advances on failures too, so a retry meets the next bit. With mask 8,
        // operation 3 gives DiskFull, and operation 35 meets the same bit but gives Failed, as 35
        // % 3 is 2.
        const unsigned n = operations_++;
        if ((failMask_ >> (n % 32) & 1) == 0) return patchlib::IoStatus::Ok;
        return n % 3 == 0 ? patchlib::IoStatus::DiskFull : patchlib::IoStatus::Failed;
    }

    uint32_t failMask_;
    unsigned operations_ = 0;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
};

}  // namespace fuzzing
