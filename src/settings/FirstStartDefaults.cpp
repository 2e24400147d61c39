/*
 * Builds the table of first-start settings on the first call and returns that same table from then
 * on, so references to it stay valid until the process's static objects are destroyed.
 */
#include "settings/FirstStartDefaults.h"

namespace {

std::vector<DefaultSetting> MakeDefaults() {
    std::vector<DefaultSetting> table = {
        {"AccountName", true, "Guest", 0}, {"AccountPassword", true, "", 0}, {"Music", false, "", 1},
        {"SoundFX", false, "", 1},         {"GamaCorrection", false, "", 1}, {"SavePassword", false, "", 0},
        {"Proxy", false, "", 0},           {"Dither", false, "", 0},         {"OnlyBox", false, "", 0},
    };
    for (int macro = 1; macro <= 12; ++macro) {
        for (int key = 1; key <= 12; ++key) {
            for (const char* half : {"a", "b"}) {
                // Macro 1, key 2, half "b" gives "Macro1:2b". The loops add 12 * 12 * 2 = 288
                // entries after the nine fixed ones.
                table.push_back({"Macro" + std::to_string(macro) + ":" + std::to_string(key) + half, false, "", 0});
            }
        }
    }
    return table;
}

}  // namespace

const std::vector<DefaultSetting>& FirstStartDefaults() {
    static const std::vector<DefaultSetting> table = MakeDefaults();
    return table;
}
