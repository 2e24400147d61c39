// Binds the settings object to the game's key, creating the key with its defaults at the first start.
#pragma once

void BootstrapSettings();
