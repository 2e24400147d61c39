// The first step of every start: the patcher never runs twice, nor beside the running game.
#pragma once

// Ends the process with code 0, showing nothing, when a window of class "DarovIVClass" (another
// patcher) or "AppClass" (the game) exists.
void RefuseSecondStart();
