// The files one command publishes, put in place all or none: every file and the new index are
// first written as drafts beside their places, and only when all drafts are complete are they
// renamed, the index last, so that a patch server never lists a file that is not there yet.
#pragma once

#include "patchlib/core/ByteCodec.h"
#include "patchlib/core/Spool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace patchmaker {

class Publication {
public:
    // `indexFile` empty: no index is kept.
    Publication(std::string outFolder, std::string indexFile);

    void AddFile(const std::string& name, patchlib::Bytes data);
    void AddFile(const std::string& name, patchlib::Spool data);
    void AddIndexLine(uint32_t installed, const std::string& name, uint32_t target);

    // Throws MakerError naming the file at fault; nothing new is in place then.
    void Commit();

    // What Commit put in place, one line each, for the command's summary.
    std::vector<std::string> Summary() const;

private:
    struct File {
        std::string path;
        patchlib::Spool data;
    };

    std::string outFolder_, indexFile_;
    std::vector<File> files_;
    std::vector<std::string> indexLines_;
    std::string indexText_;
    bool indexChanged_ = false;
};

}  // namespace patchmaker
