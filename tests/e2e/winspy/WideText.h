// Window texts are read as UTF-16 and reported as UTF-8, so that every character the patcher shows
// reaches the harness unchanged, whatever the ANSI code page of the prefix.
#pragma once

#include <string>

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
