// The patcher's settings key, prepared before a run and read back after it, in the same Wine
// process as the run so that a scenario pays for one Wine start only.
#pragma once

#include "Json.h"

#include <string>

// `setup`: {"key": optional path under HKEY_CURRENT_USER, "clear": bool, "values": [
//   {"name": n, "dword": number} | {"name": n, "text": t} | {"name": n, "type": t, "hex": h} |
//   {"name": n, "delete": true}]}. Returns "" or what failed.
std::string ApplyRegistry(const JsonValue& setup);

// {"exists": bool, "values": [{"name", "type", and "dword", "text" or "hex"}]} for the key.
std::string RegistryJson(const std::wstring& keyPath);

std::wstring RegistryKeyPath(const JsonValue& setup);

// Wine lets a window manager handle top-level windows and, when there is none (as under Xvfb),
// waits two seconds for it each time a dialog or message box closes. Unmanaged windows close at once.
void UnmanageWineWindows();

// Makes `opener` the program that opens .txt and .htm(l) documents and http(s) addresses in the
// prefix, so that whatever the patcher hands to the shell is recorded and nothing is left open.
void RedirectDocuments(const std::wstring& opener);
