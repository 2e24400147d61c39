// Fresh temporary folders: made new for each test (never one an earlier run left behind) and
// removed with everything in them when the test is done.
//
// All folders of one test process sit below one folder of that process, which goes when the
// process ends normally. A death test's child inherits that folder's name and makes its folders
// there, so what a child that exits without unwinding leaves behind goes with the parent's.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
public:
    // Named after `label`, by default after the running test.
    explicit TempFolder(const std::string& label = std::string());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
    // Writes `bytes` exactly (no line-end translation) and returns the file's path.
    std::string Write(const std::string& name, const std::string& bytes) const;

    // Makes the folder the current directory until it goes (Windows removes no folder that is
    // a current directory, so the previous one comes back first).
    void Enter();

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace testsupport
