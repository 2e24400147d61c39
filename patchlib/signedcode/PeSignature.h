// Where a PE file keeps its Authenticode signature, and the file's digest as that signature
// covers it: every byte but the checksum field, the certificate-table entry and the table.
#pragma once

#include "patchlib/core/Crypto.h"
#include "patchlib/core/FileSystem.h"

#include <vector>

namespace signedcode {

struct PeLayout {
    uint64_t checksumOffset = 0;   // 4 bytes
    uint64_t directoryOffset = 0;  // the certificate-table entry, 8 bytes
    uint64_t tableOffset = 0;
    uint64_t tableSize = 0;
};

// False unless the file is a PE image with a certificate table inside it.
bool FindPeSignature(patchlib::InputFile& file, PeLayout& layout);

bool ImageDigest(patchlib::InputFile& file, const PeLayout& layout, patchlib::Sha256& hash, patchlib::Digest& digest);

// The PKCS #7 blob of the table's first entry, if it is one (revision 2.0, signed data).
bool ReadSignatureBlob(patchlib::InputFile& file, const PeLayout& layout, std::vector<uint8_t>& blob);

}  // namespace signedcode
