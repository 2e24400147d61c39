#include "launch/InstallationList.h"

#include <cstring>

#include "launch/LeadingNumber.h"

bool InstallationList::ReadNameLine(bool& atEndOfFile) {
    atEndOfFile = false;
    if (std::fgets(name_, sizeof name_, file_) == nullptr) {
        name_[0] = '\0';
        return false;
    }
    std::size_t length = std::strlen(name_);
    if (length > 0 && name_[length - 1] != '\n' && std::feof(file_)) {
        // The last line of the file, without a line end: there is no CR LF to cut, only a stray CR.
        atEndOfFile = true;
        if (name_[length - 1] == '\r') name_[length - 1] = '\0';
        return true;
    }
    // A line shorter than the two characters of its line end becomes empty instead of cutting
    // before the start of the buffer.
    name_[length >= 2 ? length - 2 : 0] = '\0';
    return true;
}

InstallationList::Next InstallationList::ReadRecord() {
    bool atEndOfFile = false;
    if (!ReadNameLine(atEndOfFile)) return Next::EndOfFile;
    if (std::strcmp(name_, "END") == 0) return Next::End;
    if (atEndOfFile || std::fgets(sizeLine_, sizeof sizeLine_, file_) == nullptr) {
        sizeLine_[0] = '\0';
        return Next::EndOfFile;
    }
    expectedSize_ = LeadingNumber(sizeLine_);
    return Next::Record;
}
