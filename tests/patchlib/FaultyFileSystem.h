// A file system that goes wrong on purpose: it passes every call to a real one and lets a test
// decide, per changing operation, to fail it or to end the process right there.
#pragma once

#include "patchlib/core/FileSystem.h"

#include <functional>
#include <string>

namespace patchtest {

// Called before each changing operation with its number (from 1), a short description and, for
// writes, the byte count. Ok lets it run; anything else is returned instead. To model a crash it
// does not return.
using FaultPlan = std::function<patchlib::IoStatus(int number, const std::string& what, size_t bytes)>;

class FaultyFileSystem : public patchlib::FileSystem {
public:
    FaultyFileSystem(patchlib::FileSystem& real, FaultPlan plan) : real_(real), plan_(std::move(plan)) {}
    int Operations() const { return count_; }

    std::unique_ptr<patchlib::InputFile> OpenRead(const std::string& path, patchlib::IoStatus& status) override {
        return real_.OpenRead(path, status);
    }
    std::unique_ptr<patchlib::OutputFile> Create(const std::string& path, patchlib::IoStatus& status) override {
        if ((status = Check("create " + path)) != patchlib::IoStatus::Ok) return nullptr;
        std::unique_ptr<patchlib::OutputFile> file = real_.Create(path, status);
        if (!file) return nullptr;
        return std::unique_ptr<patchlib::OutputFile>(new Output(*this, path, std::move(file)));
    }
    patchlib::IoStatus FileExists(const std::string& path) override { return real_.FileExists(path); }
    patchlib::IoStatus Rename(const std::string& from, const std::string& to) override {
        return Run("rename " + from + " " + to, [&] { return real_.Rename(from, to); });
    }
    patchlib::IoStatus Replace(const std::string& from, const std::string& to) override {
        return Run("replace " + from + " " + to, [&] { return real_.Replace(from, to); });
    }
    patchlib::IoStatus Remove(const std::string& path) override {
        return Run("remove " + path, [&] { return real_.Remove(path); });
    }
    bool IsFolder(const std::string& path) override { return real_.IsFolder(path); }
    patchlib::IoStatus MakeFolder(const std::string& path) override {
        return Run("mkdir " + path, [&] { return real_.MakeFolder(path); });
    }
    patchlib::IoStatus RemoveFolder(const std::string& path) override {
        return Run("rmdir " + path, [&] { return real_.RemoveFolder(path); });
    }
    bool FreeSpace(uint64_t& bytes) override { return real_.FreeSpace(bytes); }

private:
    class Output : public patchlib::OutputFile {
    public:
        Output(FaultyFileSystem& fs, std::string path, std::unique_ptr<patchlib::OutputFile> real)
            : fs_(fs), path_(std::move(path)), real_(std::move(real)) {}
        patchlib::IoStatus Write(const void* data, size_t size) override {
            return fs_.Run(
                "write " + path_, [&] { return real_->Write(data, size); }, size);
        }
        patchlib::IoStatus Commit() override {
            return fs_.Run("commit " + path_, [&] { return real_->Commit(); });
        }

    private:
        FaultyFileSystem& fs_;
        std::string path_;
        std::unique_ptr<patchlib::OutputFile> real_;
    };

    patchlib::IoStatus Check(const std::string& what, size_t bytes = 0) { return plan_(++count_, what, bytes); }
    template <typename Call>
    patchlib::IoStatus Run(const std::string& what, Call call, size_t bytes = 0) {
        patchlib::IoStatus status = Check(what, bytes);
        return status == patchlib::IoStatus::Ok ? call() : status;
    }

    patchlib::FileSystem& real_;
    FaultPlan plan_;
    int count_ = 0;
};

}  // namespace patchtest
