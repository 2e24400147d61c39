// The downloads this patcher began: one line per file, "version size name", kept beside the
// journal (patchlib::kDownloadRecordName). Only a file recorded here may be resumed or written
// afresh by a later download; an unreadable line is dropped, which only ever costs a download
// that is then refused or fetched under a new name. An entry goes once its file has been taken
// or is gone, so the record names only what may still be resumed or cleaned. Portable: text in,
// text out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace download {

struct RecordedDownload {
    std::string name;
    uint32_t size = 0;     // the size the server announced
    uint32_t version = 0;  // the version the file brings
};

class DownloadRecord {
public:
    static DownloadRecord Parse(const std::string& text);
    std::string Format() const;

    // Records a download that begins; an entry of the same name (any case) is replaced.
    void Begin(const RecordedDownload& download);
    // Forgets the entry of this name (any case); false when there was none.
    bool Forget(const std::string& name);

    const std::vector<RecordedDownload>& Entries() const { return entries_; }

private:
    std::vector<RecordedDownload> entries_;
};

}  // namespace download
