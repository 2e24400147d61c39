// Records the installed version: "Version" starts every run equal to Version.Txt.
#pragma once

void RecordInstalledVersion();
