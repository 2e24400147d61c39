// The settings object over one registry key, shared with the game client. The program has one,
// `settings`, used by the main thread only; it holds the key from the bootstrap to the end of the
// process, whose exit handlers close it.
#pragma once

#include <windows.h>

class RegKeyHandler {
public:
    static constexpr DWORD kTextLimit = 250;

    RegKeyHandler() = default;
    virtual ~RegKeyHandler();
    RegKeyHandler(const RegKeyHandler&) = delete;
    RegKeyHandler& operator=(const RegKeyHandler&) = delete;

    // Both keep `keyName` by pointer (pass a constant) and the root whatever the outcome, and close
    // the key held before. Return 1 on success, 0 on failure (no key is then held).
    int Open(HKEY root, const char* keyName);
    int Create(HKEY root, const char* keyName);

    // Writes ignore errors, as the game does: a setting that cannot be stored keeps its default.
    void WriteProfileStringA(const char* name, const char* value);
    void WriteProfileInt(const char* name, unsigned long value);

    // Reads at most kTextLimit bytes of any type into the object's text buffer and returns it, valid
    // until the next call; on any failure the buffer holds `defaultText`. The registry's result
    // code goes to `status` when given.
    const char* GetProfileStringA(const char* name, const char* defaultText, long* status = nullptr);
    // A REG_DWORD value, or `defaultValue` for a missing value, a failed read or any other type.
    unsigned long GetProfileIntA(const char* name, unsigned long defaultValue);

private:
    void CloseKey();

    const char* keyName = nullptr;
    HKEY rootKey = nullptr;
    HKEY key = nullptr;
    char textBuffer[256] = {};
};

// The key of the game's per-user settings under HKEY_CURRENT_USER.
constexpr const char* kSettingsKeyName = "Software\\Halvoran\\ELK";

extern RegKeyHandler settings;
