/*
 * Makes folders that did not exist before and removes them again. A TempFolder is made below one
 * folder for the process, which ProcessPath sets up on first use and whose path reaches child
 * processes through an environment variable. FolderLabel turns the running test's name into a
 * short folder name of plain characters, and MakeFresh adds an ending that makes the name new.
 */
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Hands the process's folder to the death tests' children, which inherit the environment.
constexpr const char* kProcessFolderVariable = "ELK_TEST_TEMP";

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A folder named `prefix` and an ending of its own below `parent`, made here and now: never one
// that was there before.
fs::path MakeFresh(const fs::path& parent, const std::string& prefix) {
#ifdef _WIN32
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char ending[32];
        std::snprintf(ending, sizeof ending, "%lx-%x", ProcessId(), serial++);
        const fs::path path = parent / (prefix + ending);
        // Creating is itself the test for existence, as CreateDirectoryA fails on a name that is
        // taken. A taken name leads to another try with the next serial; after a different error
        // the loop gives up.
        if (CreateDirectoryA(path.string().c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
#else
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X in place and makes the folder, so `pattern` holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
#endif
    throw std::runtime_error("cannot make a temporary folder below " + parent.string());
}

void RemoveAll(const fs::path& path) {
    std::error_code failed;
    // The error_code form reports file errors without throwing, which matters because destructors
    // call this.
    fs::remove_all(path, failed);
    if (failed) std::fprintf(stderr, "cannot remove %s: %s\n", path.string().c_str(), failed.message().c_str());
}

class ProcessFolder {
public:
    ProcessFolder() {
        const char* inherited = std::getenv(kProcessFolderVariable);
        std::error_code ignored;
        if (inherited != nullptr && fs::is_directory(inherited, ignored)) {
            // owner_ stays 0 here, so the destructor leaves the inherited folder to the process
            // that made it.
            path_ = inherited;
            return;
        }
        path_ = MakeFresh(fs::temp_directory_path(), "elk-tests-");
        owner_ = ProcessId();
#ifdef _WIN32
        SetEnvironmentVariableA(kProcessFolderVariable, path_.string().c_str());
#else
        setenv(kProcessFolderVariable, path_.string().c_str(), 1);
#endif
    }
    // A forked death test's child ends with the parent's copy of this object: it removes nothing.
    ~ProcessFolder() {
        if (owner_ == ProcessId()) RemoveAll(path_);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    unsigned long owner_ = 0;
};

const fs::path& ProcessPath() {
    static const ProcessFolder folder;
    return folder.Path();
}

// Parameterised tests' names hold '/', and Windows paths are short.
std::string FolderLabel(std::string label) {
    if (label.empty()) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        label = test != nullptr ? std::string(test->test_suite_name()) + "-" + test->name() : "folder";
    }
    for (char& c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    }
    if (label.size() > 48) label.resize(48);
    return label;
}

}  // namespace

TempFolder::TempFolder(const std::string& label) : path_(MakeFresh(ProcessPath(), FolderLabel(label) + "-")) {}

TempFolder::~TempFolder() {
    if (!previous_.empty()) {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    RemoveAll(path_);
}

std::string TempFolder::Write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

void TempFolder::Enter() {
    // A second call keeps the first directory; otherwise the folder itself would be stored and the
    // destructor could not leave it before removing it.
    if (previous_.empty()) previous_ = fs::current_path();
    fs::current_path(path_);
}

}  // namespace testsupport
