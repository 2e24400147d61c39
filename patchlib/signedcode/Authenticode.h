// The two digests an Authenticode signature binds together, read from its PKCS #7 signed data:
// the image digest inside the signed content (SpcIndirectDataContent), and the signer's
// messageDigest attribute, which must be the digest of that content. The signature itself, over
// the signer's attributes, is checked by the system (WinVerifyTrust).
#pragma once

#include "patchlib/core/Crypto.h"

#include <vector>

namespace signedcode {

struct AuthenticodeDigests {
    std::vector<uint8_t> content;  // the octets of SpcIndirectDataContent, without its tag and length
    patchlib::Digest imageDigest{};
    patchlib::Digest messageDigest{};
};

// False unless the blob is DER signed data with exactly one signer, SHA-256 throughout.
bool ReadAuthenticode(const uint8_t* der, size_t size, AuthenticodeDigests& out);

}  // namespace signedcode
