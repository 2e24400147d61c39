/*
 * Turns the version into decimal text and back, ignoring what follows the digits.
 */
#include "launch/VersionFile.h"

#include <cstdio>

#include "launch/LeadingNumber.h"

bool ReadVersionFile(const char* fileName, uint32_t& version) {
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return false;
    // fgets keeps one place for the terminator: "1234567890" is read as 12345678.
    char line[9];
    bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (read) version = LeadingNumber(line);
    return read;
}

std::string VersionFileText(uint32_t version) { return std::to_string(version) + "\r\n"; }
