// The settings the launcher writes when it creates the key at the first start, in the order it
// writes them. The game reads them; the launcher never reads them back.
#pragma once

#include <string>
#include <vector>

struct DefaultSetting {
    std::string name;
    bool isText;
    std::string text;      // when isText
    unsigned long number;  // otherwise
};

// "AccountName" to "OnlyBox", then the 288 macro keys "Macro<M>:<K><a|b>", M and K from 1 to 12.
const std::vector<DefaultSetting>& FirstStartDefaults();
