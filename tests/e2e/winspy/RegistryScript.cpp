/*
 * Prepares the registry from a JSON setup and reports a key's contents back as JSON. ApplyRegistry
 * clears the key if asked and then writes the listed values one by one through SetValue;
 * RegistryJson walks a key and turns each value into an object with ValueJson. Both use the same
 * member names: "dword", "text" and "hex". Problems in ApplyRegistry come back as text, with an
 * empty string for success, whereas the Wine and file-opener settings at the end are written
 * without reporting failure.
 */
#include "RegistryScript.h"

#include "WideText.h"

#include <windows.h>

#include <initializer_list>
#include <vector>

namespace {

// Owns one open key and closes it on every way out of a function. Copying is off because two
// owners would close the same handle twice.
class RegKey {
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (key_) RegCloseKey(key_);
    }
    // Meant for one open call on a fresh object; a second one would overwrite the first handle
    // without closing it.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Takes two digits per byte, so "0aff" gives 0A FF, and a single digit left at the end is ignored.
// Characters that are not hex make std::stoul throw.
std::vector<BYTE> FromHex(const std::string& hex) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(BYTE(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const BYTE* data, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

// Returns an empty string on success. The first form present wins, in the order "delete", "dword",
// "text", and anything else is treated as "hex".
std::string SetValue(HKEY key, const JsonValue& value) {
    std::wstring name = FromUtf8(value["name"].AsString());
    LONG status;
    if (value["delete"].AsBool()) {
        status = RegDeleteValueW(key, name.c_str());
        // A value that is already absent counts as deleted.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? ""
                                                                         : "cannot delete " + value["name"].AsString();
    }
    if (value.Has("dword")) {
        // Going through a signed 64-bit number lets a negative value wrap as expected: -1 is
        // stored as 0xFFFFFFFF.
        DWORD number = DWORD((unsigned long long)(long long)value["dword"].AsNumber());
        status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), sizeof number);
    } else if (value.Has("text")) {
        // Text is written as REG_SZ with its terminator counted in the size. Another string type
        // has to be given as "hex" together with its "type".
        std::wstring text = FromUtf8(value["text"].AsString());
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                DWORD((text.size() + 1) * sizeof(wchar_t)));
    } else {
        std::vector<BYTE> bytes = FromHex(value["hex"].AsString());
        status = RegSetValueExW(key, name.c_str(), 0, DWORD(value["type"].AsNumber(REG_BINARY)),
                                bytes.empty() ? nullptr : bytes.data(), DWORD(bytes.size()));
    }
    return status == ERROR_SUCCESS ? "" : "cannot set " + value["name"].AsString();
}

// The buffer may be longer than the value, so size and not data.size() says how much is valid. A
// value whose size does not fit its type falls through to hex, so odd data is still reported.
std::string ValueJson(const std::wstring& name, DWORD type, const std::vector<BYTE>& data, DWORD size) {
    JsonObjectWriter out;
    out.String("name", ToUtf8(name)).Number("type", type);
    if (type == REG_DWORD && size == 4) {
        DWORD number;
        memcpy(&number, data.data(), 4);
        out.Number("dword", number);
    } else if ((type == REG_SZ || type == REG_EXPAND_SZ) && size % 2 == 0) {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / 2);
        // Drops one terminator if it was stored: the six bytes 61 00 62 00 00 00 become "ab". Text
        // stored without one is left whole.
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        out.String("text", ToUtf8(text));
    } else {
        out.String("hex", ToHex(data.data(), size));
    }
    return out.Text();
}

}  // namespace

std::wstring RegistryKeyPath(const JsonValue& setup) {
    if (setup["key"].IsString()) return FromUtf8(setup["key"].AsString());
    return L"Software\\Halvoran\\ELK";
}

std::string ApplyRegistry(const JsonValue& setup) {
    std::wstring path = RegistryKeyPath(setup);
    // Clearing comes before writing, so a setup with both starts from an empty key. "Not found" is
    // accepted at both steps, since the key may never have existed or may have gone with its tree.
    if (setup["clear"].AsBool()) {
        LONG status = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
            status = RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return "cannot clear the key";
    }
    const auto& values = setup["values"].Items();
    if (values.empty()) return "";
    RegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) !=
        ERROR_SUCCESS)
        return "cannot create the key";
    // Stops at the first problem; the values written before it stay in place.
    for (const auto& value : values) {
        std::string problem = SetValue(key.Get(), value);
        if (!problem.empty()) return problem;
    }
    return "";
}

// A key that cannot be opened is reported as not existing, with an empty list, so the result has
// the same members either way.
std::string RegistryJson(const std::wstring& keyPath) {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return JsonObjectWriter().Bool("exists", false).Raw("values", "[]").Text();
    std::vector<std::string> values;
    for (DWORD index = 0;; ++index) {
        // Large enough for the longest value name the registry allows, 16383 characters, and its
        // terminator.
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        // The first call fetches only the type and size; the second, below, reads the data into a
        // buffer of that size.
        LONG status = RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        // The two spare bytes keep the buffer from being empty when the value has no data.
        std::vector<BYTE> data(size + 2);
        // The first call replaced this with the length of the name, so the full capacity must be
        // set again.
        nameLength = 16384;
        DWORD got = size;
        if (RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
            continue;
        values.push_back(ValueJson(std::wstring(name, nameLength), type, data, got));
    }
    return JsonObjectWriter().Bool("exists", true).Raw("values", JsonArray(values)).Text();
}

// Under Wine, "N" here keeps the X11 window manager from taking charge of the program's windows.
void UnmanageWineWindows() {
    RegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key.Out(), nullptr) != ERROR_SUCCESS)
        return;
    static const wchar_t no[] = L"N";
    RegSetValueExW(key.Get(), L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no);
}

namespace {

// A null value name writes the key's default value, which is where the shell looks for a file
// type's class and for a command.
void SetDefault(const std::wstring& path, const std::wstring& value, bool urlProtocol = false) {
    RegKey key;
    // HKEY_CLASSES_ROOT: Wine does not look into the user's own classes.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    // The shell only checks that this value exists to treat the key as a protocol; its two bytes
    // are just the terminator.
    if (urlProtocol) RegSetValueExW(key.Get(), L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
}

}  // namespace

void RedirectDocuments(const std::wstring& opener) {
    // Both parts are quoted so that a path with blanks stays one argument; the shell puts the
    // document or address in place of %1.
    const std::wstring command = L"\"" + opener + L"\" \"%1\"";
    // The extensions all point to one class, so a single command serves them. The protocols below
    // each need a command under their own key.
    for (const wchar_t* extension : {L".txt", L".htm", L".html"}) SetDefault(extension, L"elkspy.document");
    SetDefault(L"elkspy.document\\shell\\open\\command", command);
    for (const std::wstring protocol : {L"http", L"https"}) {
        SetDefault(protocol, L"URL:" + protocol, true);
        SetDefault(protocol + L"\\shell\\open\\command", command);
    }
}
