#include "driver/win32/InstalledVersion.h"

#include <cstdint>

#include "launch/VersionFile.h"
#include "platform/Trace.h"
#include "settings/win32/RegKeyHandler.h"

void RecordInstalledVersion() {
    uint32_t version = 0;
    // Without the file "Version" keeps what the last run or patch recorded; on a first start it
    // stays missing, which the version decision treats as unknown and so patches nothing.
    if (!ReadVersionFile("Version.Txt", version)) {
        platform::Trace("Version.Txt cannot be read: Version left as it was\r\n");
        return;
    }
    settings.WriteProfileInt("Version", version);
}
