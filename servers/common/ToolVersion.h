// The version the operator's tools print for --version; raised with each release of the tools.
#pragma once

constexpr const char* kToolVersion = "1.1";
