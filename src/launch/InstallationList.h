// Reader of Security.Chk: records of a name line and a size line, ended by a line "END".
// Portable; the launcher checks each record against the file on disk.
#pragma once

#include <cstdint>
#include <cstdio>

class InstallationList {
public:
    enum class Next { Record, End, EndOfFile };

    // Reads from `file`, which the caller opened without line-end translation and closes.
    explicit InstallationList(std::FILE* file) : file_(file) {}

    // Reads the next record. End: the "END" line. EndOfFile: the file ended before "END", or in
    // the middle of a record (a name line without its size line); that record is not checked.
    Next ReadRecord();

    // The name line without its last two characters (the CR LF the file is written with; a bare
    // LF line end therefore costs the name its last character).
    const char* Name() const { return name_; }
    // The size line exactly as read, its line end included.
    const char* SizeLine() const { return sizeLine_; }
    uint32_t ExpectedSize() const { return expectedSize_; }

private:
    bool ReadNameLine(bool& atEndOfFile);

    std::FILE* file_;
    char name_[1000] = {};
    char sizeLine_[100] = {};
    uint32_t expectedSize_ = 0;
};
