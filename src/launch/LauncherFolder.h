// The installation folder recorded as "Path": the folder of the module file, without a trailing
// backslash.
#pragma once

// Ends `path` at its last backslash at index 1 or later; with none there, the text becomes empty.
void CutToFolder(char* path);
