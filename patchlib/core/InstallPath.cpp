/*
 * Decides whether a path from a patch or a journal may be used, and derives the names of staged
 * and backup files. IsSafeInstallPath splits the path at '/', tests each component by itself, then
 * compares the case-folded whole with the names the engine reserves.
 */
#include "patchlib/core/InstallPath.h"

#include "patchlib/core/Journal.h"

#include <cstring>

namespace patchlib {

namespace {

constexpr size_t kMaxPathLength = 240;  // leaves room for the staging suffix under MAX_PATH
constexpr const char* kStagedSuffix = ".elknew";
constexpr const char* kBackupSuffix = ".elkold";

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Only the part before the first dot counts, less its trailing spaces: "Con .txt" gives "con" and
// is refused. "COM1.txt" gives "com1" and is refused as well, while "com10" passes because two
// digits follow the prefix.
bool IsDeviceName(const std::string& component) {
    std::string stem = FoldedPath(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    for (const char* device : devices)
        if (stem == device) return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
    // The port digit: 0-9, or a superscript one, two or three in the ANSI page or in UTF-8.
    std::string digit = stem.substr(3);
    static const char* const superscripts[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    for (const char* superscript : superscripts)
        if (digit == superscript) return true;
    return false;
}

// Every tilde is looked at, not just the first: "a~b~1" is caught at the second one, while "a~b"
// passes.
bool HasShortNameMark(const std::string& component) {
    for (size_t tilde = component.find('~'); tilde != std::string::npos; tilde = component.find('~', tilde + 1))
        if (tilde + 1 < component.size() && component[tilde + 1] >= '0' && component[tilde + 1] <= '9') return true;
    return false;
}

bool IsSafeComponent(const std::string& component) {
    if (component.empty() || component == "." || component == "..") return false;
    // As unsigned char, bytes from 0x80 up are not negative and so do not fall under the control
    // character test. That test also stops a zero byte before strchr, which would match it to the
    // end of its list.
    for (unsigned char c : component) {
        if (c < 0x20 || c == 0x7F || std::strchr("\\:*?\"<>|", c) != nullptr) return false;
    }
    char last = component.back();
    if (last == '.' || last == ' ') return false;
    return !IsDeviceName(component) && !HasShortNameMark(component);
}

}  // namespace

bool IsSafeInstallPath(const std::string& path) {
    if (path.empty() || path.size() > kMaxPathLength) return false;
    size_t start = 0;
    while (true) {
        // A leading, doubled or trailing slash yields an empty component, which IsSafeComponent
        // refuses.
        size_t slash = path.find('/', start);
        std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!IsSafeComponent(component)) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string folded = FoldedPath(path);
    // The path is folded by now, so both suffix constants must stay in lower case to match.
    if (EndsWith(folded, kStagedSuffix) || EndsWith(folded, kBackupSuffix)) return false;
    for (const char* reserved :
         {kJournalName, kJournalDraftName, kJournalSetAsideName, kDownloadRecordName, kDownloadRecordDraftName})
        if (folded == FoldedPath(reserved)) return false;
    return true;
}

std::string FoldedPath(const std::string& path) {
    std::string folded = path;
    // Only ASCII letters change, whatever the locale; IsDeviceName relies on the superscript bytes
    // coming through untouched.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string StagedName(const std::string& path) { return path + kStagedSuffix; }
std::string BackupName(const std::string& path) { return path + kBackupSuffix; }

}  // namespace patchlib
