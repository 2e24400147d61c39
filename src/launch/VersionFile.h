// Version.Txt: the installed version as the leading decimal number of its first line.
#pragma once

#include <cstdint>
#include <string>

// Reads at most the first 8 characters of the file. False when it cannot be opened or is empty;
// `version` is then left alone.
bool ReadVersionFile(const char* fileName, uint32_t& version);

// The file's whole content for `version`, as the installation ships it: the number and CR LF.
std::string VersionFileText(uint32_t version);
