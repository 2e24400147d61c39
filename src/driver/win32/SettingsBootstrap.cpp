#include "driver/win32/SettingsBootstrap.h"

#include <windows.h>

#include "launch/LauncherFolder.h"
#include "platform/Trace.h"
#include "settings/FirstStartDefaults.h"
#include "settings/win32/RegKeyHandler.h"

namespace {

// The folder of Game.EXE when that module is loaded, which it never is in the launcher's process,
// so in practice the launcher's own folder.
void WriteInstallationPath() {
    char path[256];
    const DWORD length = GetModuleFileNameA(GetModuleHandleA("Game.EXE"), path, sizeof path);
    // A path cut at the end of the buffer would name some other folder; record none rather than that.
    if (length == 0 || length >= sizeof path) {
        path[0] = '\0';
    } else {
        path[length] = '\0';
        CutToFolder(path);
    }
    settings.WriteProfileStringA("Path", path);
}

}  // namespace

void BootstrapSettings() {
    if (settings.Open(HKEY_CURRENT_USER, kSettingsKeyName)) return;
    platform::Trace("**** CREATING REGISTRY ****\r\n");
    settings.Create(HKEY_CURRENT_USER, kSettingsKeyName);
    for (const DefaultSetting& setting : FirstStartDefaults()) {
        if (setting.isText) {
            settings.WriteProfileStringA(setting.name.c_str(), setting.text.c_str());
        } else {
            settings.WriteProfileInt(setting.name.c_str(), setting.number);
        }
    }
    WriteInstallationPath();
}
