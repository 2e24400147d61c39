// The trusted publishers of an installation, "Publishers.Txt": one signer certificate a line,
// as its SHA-256 thumbprint in hexadecimal. Colons and spaces between the digits are allowed,
// so the output of `openssl x509 -noout -fingerprint -sha256` may be pasted as it stands
// (anything up to a '=' is ignored). Lines starting with '#' and lines that are not a
// thumbprint are ignored: a mistyped line trusts nobody.
#pragma once

#include "patchlib/core/Crypto.h"

#include <string>
#include <vector>

namespace signedcode {

constexpr const char* kPublishersFile = "Publishers.Txt";

std::vector<patchlib::Digest> ParsePublisherList(const std::string& text);

}  // namespace signedcode
