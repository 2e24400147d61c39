/*
 * Checks a finished program step by step and throws MakerError at the first step that fails. The
 * steps form a chain: the image digest ties the file to the signed content, the message digest
 * ties that content to the signed attributes, and VerifySigner ties those attributes to the
 * certificate whose thumbprint must be in the publisher list. The signature blob read from the
 * file feeds both the digest comparison and VerifySigner.
 */
#include "ProgramTrust.h"

#include "InstallFolder.h"
#include "patchlib/core/MemoryFile.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "patchlib/signedcode/Authenticode.h"
#include "patchlib/signedcode/PeSignature.h"
#include "patchlib/signedcode/PublisherList.h"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace patchmaker {

namespace {

// Lets unique_ptr release each OpenSSL object with its own function. For the signers only the
// stack is freed, as the certificates in it still belong to the PKCS7.
struct OpenSslFree {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

// The signer's signature over its signed attributes, which hold the content's digest; true
// with the signer's certificate thumbprint when it verifies.
bool VerifySigner(const std::vector<uint8_t>& blob, patchlib::Digest& thumbprint) {
    // d2i_PKCS7 advances the pointer it is given, so it gets a separate one.
    const unsigned char* at = blob.data();
    std::unique_ptr<PKCS7, OpenSslFree> p7(d2i_PKCS7(nullptr, &at, static_cast<long>(blob.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get())) return false;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
    // Exactly one signer is accepted, so the thumbprint handed back can only belong to the
    // certificate whose key is checked below.
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) return false;
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    std::unique_ptr<STACK_OF(X509), OpenSslFree> certificates(PKCS7_get0_signers(p7.get(), nullptr, 0));
    if (!certificates || sk_X509_num(certificates.get()) != 1 || !signer->auth_attr) return false;
    X509* certificate = sk_X509_value(certificates.get(), 0);

    unsigned char* attributes = nullptr;
    // The message stores the attributes under an implicit tag, but the signature is made over
    // their encoding as a SET OF. PKCS7_ATTR_VERIFY produces that encoding; the stored bytes would
    // not verify.
    int length =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr), &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    std::unique_ptr<unsigned char, OpenSslFree> owned(attributes);
    std::unique_ptr<EVP_MD_CTX, OpenSslFree> context(EVP_MD_CTX_new());
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (length <= 0 || !context || !key ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestVerify(context.get(), signer->enc_digest->data, static_cast<size_t>(signer->enc_digest->length),
                         attributes, static_cast<size_t>(length)) != 1)
        return false;

    unsigned char* der = nullptr;
    int size = i2d_X509(certificate, &der);
    std::unique_ptr<unsigned char, OpenSslFree> ownedDer(der);
    if (size <= 0) return false;
    // The hash covers the certificate's whole DER encoding, so a renewed certificate has another
    // thumbprint even when it keeps the same key.
    thumbprint = patchlib::Sha256Of(der, static_cast<size_t>(size));
    return true;
}

}  // namespace

void CheckProgramTrust(const std::string& program, const std::string& publishersFile) {
    patchlib::Bytes file = ReadWholeFile(program);
    patchlib::MemoryInputFile input(file.data(), file.size());
    signedcode::PeLayout layout;
    std::vector<uint8_t> blob;
    signedcode::AuthenticodeDigests digests;
    if (!signedcode::FindPeSignature(input, layout) || !signedcode::ReadSignatureBlob(input, layout, blob))
        throw MakerError(program + " is not signed (no Authenticode signature): the launcher would not start it");
    if (!signedcode::ReadAuthenticode(blob.data(), blob.size(), digests))
        throw MakerError(program + ": its signature is not one SHA-256 Authenticode signature");
    patchlib::OpenSslCrypto crypto;
    std::unique_ptr<patchlib::Sha256> hash = crypto.NewSha256();
    patchlib::Digest image{};
    if (!signedcode::ImageDigest(input, layout, *hash, image) || image != digests.imageDigest ||
        patchlib::Sha256Of(digests.content.data(), digests.content.size()) != digests.messageDigest)
        throw MakerError(program + " was changed after it was signed");
    patchlib::Digest thumbprint{};
    if (!VerifySigner(blob, thumbprint)) throw MakerError(program + ": the signer's signature does not verify");

    patchlib::Bytes text = ReadWholeFile(publishersFile);
    std::vector<patchlib::Digest> publishers = signedcode::ParsePublisherList(std::string(text.begin(), text.end()));
    if (std::find(publishers.begin(), publishers.end(), thumbprint) == publishers.end())
        throw MakerError(program + " is signed by a publisher that " + publishersFile +
                         " does not list: the launcher would not start it");
}

}  // namespace patchmaker
