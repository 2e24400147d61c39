/*
 * Converts the record between its text form and a list with at most one entry per folded name.
 * Parse passes each line it accepts through Begin, so of two lines with the same name the later
 * wins, just as in a live update. Format writes the entries in list order, in the form Parse
 * reads.
 */
#include "download/DownloadRecord.h"

#include "download/ReplyCodec.h"
#include "patchlib/core/InstallPath.h"

#include <algorithm>
#include <cstdlib>

namespace download {

namespace {

// Ten digits admit 4294967295, the largest 32-bit value; 9999999999 also has ten, so the text is
// parsed in 64 bits and then checked against the range.
bool ReadNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (number > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

bool SameName(const std::string& a, const std::string& b) { return patchlib::FoldedPath(a) == patchlib::FoldedPath(b); }

}  // namespace

DownloadRecord DownloadRecord::Parse(const std::string& text) {
    DownloadRecord record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first two spaces split the line, so a name may hold spaces: "12 5000 my
        // file.rtp" gives version 12, size 5000 and "my file.rtp".
        std::size_t first = line.find(' ');
        std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        RecordedDownload entry;
        entry.name = line.substr(second + 1);
        // Only names a download could have been given: the record cannot widen what it may touch.
        if (!ReadNumber(line.substr(0, first), entry.version) ||
            !ReadNumber(line.substr(first + 1, second - first - 1), entry.size) || !IsBareFileName(entry.name) ||
            !patchlib::IsSafeInstallPath(entry.name))
            continue;
        record.Begin(entry);
    }
    return record;
}

std::string DownloadRecord::Format() const {
    std::string text;
    for (const RecordedDownload& entry : entries_)
        text += std::to_string(entry.version) + " " + std::to_string(entry.size) + " " + entry.name + "\r\n";
    return text;
}

// `download` must not refer to an element of this record, since Forget moves and erases entries
// before the copy is made.
void DownloadRecord::Begin(const RecordedDownload& download) {
    Forget(download.name);
    entries_.push_back(download);
}

bool DownloadRecord::Forget(const std::string& name) {
    auto same = [&](const RecordedDownload& entry) { return SameName(entry.name, name); };
    auto kept = std::remove_if(entries_.begin(), entries_.end(), same);
    // Read before the erase, which invalidates `kept`.
    bool found = kept != entries_.end();
    entries_.erase(kept, entries_.end());
    return found;
}

}  // namespace download
