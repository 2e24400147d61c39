// What the player does to a window: press a button, press a key, choose or type a server name,
// close the window. Each action goes through the same controls and message loop as a player's input.
#pragma once

#include "Json.h"
#include "WindowSnapshot.h"

#include <string>

// Performs one action object of the session (see README.md); returns "" or what prevented it.
std::string PerformAction(const JsonValue& action, const WindowSnapshot& window);
