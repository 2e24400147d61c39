/*
 * Decides from spelling alone whether a name announced by the server may be stored, without
 * touching the disk. JudgeName runs its checks in a fixed order and the first that matches gives
 * the verdict, so a name is allowed only after passing them all. The helpers work on the folded
 * name, computed once the two spelling checks have passed. No state is kept between calls, and
 * VerdictTrace turns a verdict into the text the session traces.
 */
#include "download/DownloadNames.h"

#include "download/ReplyCodec.h"
#include "patchlib/core/InstallPath.h"

#include <cstdlib>

namespace download {

namespace {

bool IsNamedIn(const std::string& folded, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (patchlib::FoldedPath(name) == folded) return true;
    return false;
}

// The table is lower case and compared exactly, so the argument must already be folded. Only the
// text from the last dot counts: "a.dll.txt" gives ".txt" and does not match. ".exe" is not in the
// table, which leaves such names to the program file, listed file and reverse patch checks.
bool HasCodeExtension(const std::string& folded) {
    static const char* const extensions[] = {".dll", ".ocx", ".cpl", ".drv", ".sys", ".scr", ".com", ".bat",
                                             ".cmd", ".pif", ".msi", ".msp", ".lnk", ".url", ".vbs", ".vbe",
                                             ".js",  ".jse", ".wsf", ".ps1", ".hta", ".reg"};
    std::size_t dot = folded.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = folded.substr(dot);
    for (const char* code : extensions)
        if (extension == code) return true;
    return false;
}

// Digits only, at most nine of them (so the number fits), at least one.
bool ReadNumber(const std::string& text, unsigned long& number) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    number = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

// The step-down opens "%dto%d.rtp" and "%dto%d.exe" from n to n - 1; any name of that form that
// goes down is one of them, or could be taken for one.
bool IsReversePatchName(const std::string& folded) {
    std::size_t dot = folded.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = folded.substr(dot);
    if (extension != ".rtp" && extension != ".exe") return false;
    std::string stem = folded.substr(0, dot);
    // Splits at the first "to", and both halves must be digits only. "12to11.rtp" gives 12 and 11
    // and matches; "11to12.rtp" goes up and does not, nor does "a12to11.rtp".
    std::size_t to = stem.find("to");
    unsigned long from = 0;
    unsigned long down = 0;
    return to != std::string::npos && ReadNumber(stem.substr(0, to), from) && ReadNumber(stem.substr(to + 2), down) &&
           down < from;
}

}  // namespace

std::vector<std::string> ProgramFileNames(const std::string& moduleName) {
    // Answer.Key: the master's answer key, which decides which version answers are believed.
    return {moduleName,       "PATCHW32.dll", "Operator.Key",   "Answer.Key",
            "Publishers.Txt", "Security.Chk", "ServerList.Txt", "Version.Txt"};
}

// The order settles which reason is traced: "PATCHW32.dll" is reported as a program file when that
// list holds it, although its extension would match too.
NameVerdict JudgeName(const std::string& name, const std::vector<std::string>& programFiles,
                      const std::vector<std::string>& listedFiles) {
    if (!IsBareFileName(name)) return NameVerdict::NotBare;
    if (!patchlib::IsSafeInstallPath(name)) return NameVerdict::UnsafeSpelling;
    std::string folded = patchlib::FoldedPath(name);
    if (IsNamedIn(folded, programFiles)) return NameVerdict::ProgramFile;
    if (IsNamedIn(folded, listedFiles)) return NameVerdict::Listed;
    if (HasCodeExtension(folded)) return NameVerdict::CodeExtension;
    if (IsReversePatchName(folded)) return NameVerdict::ReversePatch;
    return NameVerdict::Allowed;
}

const char* VerdictTrace(NameVerdict verdict) {
    switch (verdict) {
    case NameVerdict::NotBare:
        return "Not a bare file name!\r\n";
    case NameVerdict::UnsafeSpelling:
        return "Name refused: not a plain file name\r\n";
    case NameVerdict::ProgramFile:
        return "Name refused: a file of the patcher\r\n";
    case NameVerdict::Listed:
        return "Name refused: listed in Security.Chk\r\n";
    case NameVerdict::CodeExtension:
        return "Name refused: code\r\n";
    case NameVerdict::ReversePatch:
        return "Name refused: a stored reverse patch\r\n";
    case NameVerdict::Allowed:
        break;
    }
    // Allowed ends up here, so the caller gets a valid string for it, never null.
    return "";
}

}  // namespace download
