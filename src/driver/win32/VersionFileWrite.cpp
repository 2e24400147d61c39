/*
 * Writes the number to a draft, flushes it to disk, and then renames it over Version.Txt.
 */
#include "driver/win32/VersionFileWrite.h"

#include <windows.h>

#include <string>

#include "launch/VersionFile.h"
#include "platform/win32/Handles.h"

namespace {

constexpr const char* kVersionFile = "Version.Txt";
constexpr const char* kVersionDraft = "Version.Txt.new";

bool WriteDraft(const std::string& text) {
    // Opened without sharing: the handle has to be closed, as it is on return, before MoveFileExA
    // can rename the draft.
    platform::KernelHandle file(
        CreateFileA(kVersionDraft, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // A short write or a failed flush counts as failure, so an incomplete draft never replaces the
    // file.
    return WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && FlushFileBuffers(file.Get());
}

}  // namespace

bool RewriteVersionFile(uint32_t version) {
    if (WriteDraft(VersionFileText(version)) &&
        MoveFileExA(kVersionDraft, kVersionFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileA(kVersionDraft);
    return false;
}
