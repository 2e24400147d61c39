#include "driver/LaunchChecks.h"

#include <windows.h>

#include <cstdlib>

void RefuseSecondStart() {
    if (FindWindowA("DarovIVClass", nullptr) != nullptr) std::exit(0);
    if (FindWindowA("AppClass", nullptr) != nullptr) std::exit(0);
}
