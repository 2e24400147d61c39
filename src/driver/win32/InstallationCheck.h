// The check of the installation files listed in Security.Chk against their expected sizes.
#pragma once

// Warns (message 187, "Warning" box) about every listed file whose size differs from its size
// line, and goes on. Without Security.Chk it warns once and ends the process with code 0.
void CheckInstallation();
