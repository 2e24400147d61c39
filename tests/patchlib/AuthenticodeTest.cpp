// The program check's own digests on a small PE signed with osslsigncode (data/SignedTiny.exe).
#include "TestTree.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "patchlib/signedcode/Authenticode.h"
#include "patchlib/signedcode/PeSignature.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Sets the digests computed from the file (image, content) beside those stored in its signature.
// They mean something only when found is true.
struct Reading {
    bool found = false;
    patchlib::Digest image{};
    signedcode::AuthenticodeDigests signature;
    patchlib::Digest content{};
};

Reading Read(const std::string& file) {
    Reading r;
    patchlib::MemoryInputFile input(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    signedcode::PeLayout layout;
    std::vector<uint8_t> blob;
    patchlib::OpenSslCrypto crypto;
    auto hash = crypto.NewSha256();
    // The order is fixed: the layout is needed to read the blob, and the blob to read the stored
    // digests. The first step that fails ends the chain and leaves found false.
    r.found = signedcode::FindPeSignature(input, layout) && signedcode::ReadSignatureBlob(input, layout, blob) &&
              signedcode::ReadAuthenticode(blob.data(), blob.size(), r.signature) &&
              signedcode::ImageDigest(input, layout, *hash, r.image);
    r.content = patchlib::Sha256Of(r.signature.content.data(), r.signature.content.size());
    return r;
}

const std::string kSigned = patchtest::ReadFile(ELK_SIGNED_TINY);

// Two links are checked. The image must hash to the digest inside the signed content, and that
// content must hash to the message digest attribute.
TEST(Authenticode, DigestsOfAGenuineSignatureAgree) {
    Reading r = Read(kSigned);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.image, r.signature.imageDigest);
    EXPECT_EQ(r.content, r.signature.messageDigest);
}

// Changing code breaks the first link. Writing the new image digest into the content repairs it
// but alters the content, so the second link breaks instead.
TEST(Authenticode, ForgedImageDigestNoLongerMatchesTheSignedAttribute) {
    Reading genuine = Read(kSigned);
    ASSERT_TRUE(genuine.found);
    std::string forged = kSigned;
    forged[0x200] ^= 0x7F;  // code, inside the digest
    Reading changed = Read(forged);
    EXPECT_NE(changed.image, changed.signature.imageDigest);
    // The forger writes the new image digest into the signed content.
    size_t at = forged.find(std::string(genuine.image.begin(), genuine.image.end()));
    ASSERT_NE(at, std::string::npos);
    // Both digests have the same length, so the lengths in the surrounding DER stay valid and the
    // signature can still be read.
    std::copy(changed.image.begin(), changed.image.end(), forged.begin() + at);
    Reading resigned = Read(forged);
    ASSERT_TRUE(resigned.found);
    EXPECT_EQ(resigned.image, resigned.signature.imageDigest);
    EXPECT_NE(resigned.content, resigned.signature.messageDigest);
}

TEST(Authenticode, DamagedOrMissingSignatureIsNotRead) {
    Reading genuine = Read(kSigned);
    ASSERT_TRUE(genuine.found);
    signedcode::AuthenticodeDigests digests;
    patchlib::MemoryInputFile input(reinterpret_cast<const uint8_t*>(kSigned.data()), kSigned.size());
    signedcode::PeLayout layout;
    std::vector<uint8_t> blob;
    // Layout and blob come from the intact file; the damaged copies below are built from their
    // offsets.
    ASSERT_TRUE(signedcode::FindPeSignature(input, layout) && signedcode::ReadSignatureBlob(input, layout, blob));
    // The table pads the blob to eight bytes; cuts inside the DER itself must all fail.
    ASSERT_EQ(blob[1], 0x82);
    // 0x82 means that the next two bytes hold the length, high byte first, after a four-byte
    // header. Length bytes 01 00 would give 4 + 256 = 260.
    const size_t der = 4 + (blob[2] << 8 | blob[3]);
    for (size_t cut = 0; cut < der; cut += 7)
        EXPECT_FALSE(signedcode::ReadAuthenticode(blob.data(), cut, digests)) << cut;
    std::string unsigned_ = kSigned;
    // Clears the directory entry, a four-byte offset and a four-byte size, so the file no longer
    // points to a signature.
    std::fill(unsigned_.begin() + layout.directoryOffset, unsigned_.begin() + layout.directoryOffset + 8, '\0');
    EXPECT_FALSE(Read(unsigned_).found);
    // Ends the file 100 bytes into the signature table, while the directory still announces all of
    // it.
    EXPECT_FALSE(Read(kSigned.substr(0, layout.tableOffset + 100)).found);
    EXPECT_FALSE(Read("MZ").found);
}

}  // namespace
