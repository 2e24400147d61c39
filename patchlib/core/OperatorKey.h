// The operator's public key as "Operator.Key" holds it: the PEM "PUBLIC KEY" block of a P-256
// key that `openssl ec -pubout` writes, so the operator keeps using standard tools.
#pragma once

#include "patchlib/core/Crypto.h"

#include <string>

namespace patchlib {

// False unless the text holds exactly one such block of an uncompressed P-256 point.
bool ParseOperatorKey(const std::string& text, PublicKey& key);

// The text of a key, as the patch maker writes Operator.Key.
std::string FormatOperatorKey(const PublicKey& key);

}  // namespace patchlib
