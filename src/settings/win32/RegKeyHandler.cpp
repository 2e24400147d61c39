#include "settings/win32/RegKeyHandler.h"

#include <cstring>
#include <vector>

RegKeyHandler settings;

RegKeyHandler::~RegKeyHandler() { CloseKey(); }

void RegKeyHandler::CloseKey() {
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
}

int RegKeyHandler::Open(HKEY root, const char* name) {
    CloseKey();
    keyName = name;
    rootKey = root;
    if (RegOpenKeyExA(root, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        key = nullptr;
        return 0;
    }
    return 1;
}

int RegKeyHandler::Create(HKEY root, const char* name) {
    // Closing first keeps a second Create (or a Create after an Open) from leaking the old key.
    CloseKey();
    keyName = name;
    rootKey = root;
    char emptyClass[] = "";
    if (RegCreateKeyExA(root, name, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        key = nullptr;
        return 0;
    }
    return 1;
}

void RegKeyHandler::WriteProfileStringA(const char* name, const char* value) {
    if (key == nullptr) return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(std::strlen(value) + 1));
}

void RegKeyHandler::WriteProfileInt(const char* name, unsigned long value) {
    if (key == nullptr) return;
    const DWORD number = value;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

const char* RegKeyHandler::GetProfileStringA(const char* name, const char* defaultText, long* status) {
    LONG result = ERROR_INVALID_HANDLE;
    DWORD size = kTextLimit;
    if (key != nullptr) {
        result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(textBuffer), &size);
    }
    if (status != nullptr) *status = result;
    if (result == ERROR_SUCCESS) {
        // The bytes of a value of any type are taken as they are, and need not end in a zero
        // (a number read as text, a text stored without its terminator): end the text after them.
        textBuffer[size <= kTextLimit ? size : kTextLimit] = '\0';
    } else {
        const char* text = defaultText != nullptr ? defaultText : "";
        std::strncpy(textBuffer, text, sizeof textBuffer - 1);
        textBuffer[sizeof textBuffer - 1] = '\0';
    }
    return textBuffer;
}

unsigned long RegKeyHandler::GetProfileIntA(const char* name, unsigned long defaultValue) {
    if (key == nullptr) return defaultValue;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return defaultValue;
    // A REG_DWORD may be stored with fewer than four bytes; such a value is not a number.
    if (size < sizeof(DWORD)) return defaultValue;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExA(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return defaultValue;
    if (type != REG_DWORD || size < sizeof(DWORD)) return defaultValue;
    return static_cast<unsigned long>(bytes[0]) | static_cast<unsigned long>(bytes[1]) << 8 |
           static_cast<unsigned long>(bytes[2]) << 16 | static_cast<unsigned long>(bytes[3]) << 24;
}
