// What the program check reads of a downloaded program before it trusts anything: the PE
// layout, the signature blob, the Authenticode digests. Inputs not starting with "MZ" go to the
// PKCS #7 reader directly.
#include "patchlib/core/MemoryFile.h"
#include "patchlib/signedcode/Authenticode.h"
#include "patchlib/signedcode/PeSignature.h"

namespace {

class NoHash : public patchlib::Sha256 {
public:
    void Update(const void*, size_t) override {}
    patchlib::Digest Final() override { return patchlib::Digest{}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    signedcode::AuthenticodeDigests digests;
    if (size < 2 || data[0] != 'M' || data[1] != 'Z') {
        signedcode::ReadAuthenticode(data, size, digests);
        return 0;
    }
    patchlib::MemoryInputFile file(data, size);
    signedcode::PeLayout layout;
    if (!signedcode::FindPeSignature(file, layout)) return 0;
    NoHash hash;
    patchlib::Digest digest;
    signedcode::ImageDigest(file, layout, hash, digest);
    std::vector<uint8_t> blob;
    if (signedcode::ReadSignatureBlob(file, layout, blob))
        signedcode::ReadAuthenticode(blob.data(), blob.size(), digests);
    return 0;
}
