// Version.Txt as the launch reads it: any content gives a version, an empty file none, and only
// the first 8 characters count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "launch/VersionFile.h"

namespace {

// Removed when the run ends, so that runs leave nothing behind.
struct ScratchFile {
    std::string path = "/tmp/fuzz-version-" + std::to_string(getpid()) + ".txt";
    ~ScratchFile() { std::remove(path.c_str()); }
};

const std::string& VersionPath() {
    static const ScratchFile file;
    return file.path;
}

bool ReadAs(const uint8_t* data, size_t size, uint32_t& version) {
    std::FILE* file = std::fopen(VersionPath().c_str(), "wb");
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return ReadVersionFile(VersionPath().c_str(), version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t whole = 0xA5A5A5A5;
    if (ReadAs(data, size, whole) != (size > 0)) std::abort();
    if (size == 0 && whole != 0xA5A5A5A5) std::abort();
    uint32_t head = 0;
    if (size > 8 && (!ReadAs(data, 8, head) || head != whole)) std::abort();
    return 0;
}
