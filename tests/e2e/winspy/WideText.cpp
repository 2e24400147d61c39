/*
 * Each conversion calls the Windows converter twice, first to measure the result, then to fill it.
 */
#include "WideText.h"

#include <windows.h>

std::string ToUtf8(const std::wstring& text) {
    // The converter fails on a length of zero, so empty text returns early.
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    // With an explicit length no terminator is counted: the bytes C3 A9 give size 1.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size);
    return out;
}
