/*
 * Makes a self-signed root and a publisher certificate signed by it, writes them with the
 * publisher's key, and computes certificate thumbprints. The root is built first, as the publisher
 * takes its issuer name and authority key identifier from it. The thumbprint returned is computed
 * from the PEM file just written, by the same function that serves any other certificate. The
 * root's private key is never written, so nothing more can be signed with that root afterwards.
 */
#include "TestCertificate.h"

#include "InstallFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace patchmaker {

namespace {

struct Freer {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

Key NewRsaKey() {
    Key key(EVP_RSA_gen(2048));
    if (!key) throw MakerError("cannot make an RSA key");
    return key;
}

// Adds one extension given in OpenSSL's text form. The context supplies what some values are
// computed from: "hash" uses the certificate's own public key, "keyid" the key identifier of the
// issuer.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension made here is still freed below; -1 appends it.
    if (!extension || !X509_add_ext(certificate, extension, -1)) throw MakerError("cannot add a certificate extension");
    X509_EXTENSION_free(extension);
}

// Builds and signs one certificate. A null issuer means self-signed: the subject serves as issuer
// name too, and the caller must pass the certificate's own key as issuerKey.
Certificate NewCertificate(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial,
                           bool authority) {
    Certificate certificate(X509_new());
    // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting a day back lets a machine whose clock runs a little behind accept the certificate
    // at once; the end lies 3650 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : certificate.get();
    // The public key must be set by now, as this identifier is a hash of it.
    AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(certificate.get(), signer, NID_ext_key_usage, "codeSigning");
        AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last, as the signature covers each field and extension set above.
    if (!X509_sign(certificate.get(), issuerKey, EVP_sha256())) throw MakerError("cannot sign a certificate");
    return certificate;
}

template <typename Write>
void WriteFile(const std::string& path, Write write, bool secret = false) {
    // The mask takes effect when fopen creates the file: 0666 becomes 0600 with 077 and 0644 with
    // 022. It belongs to the whole process, so it is put back before anything can throw.
    mode_t previous = umask(secret ? 077 : 022);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    umask(previous);
    if (!file) throw MakerError("cannot write " + path);
    bool good = write(file);
    // fclose stands first so that the file is closed even when write failed; it also reports
    // buffered data that did not reach the disk.
    if (std::fclose(file) != 0 || !good) throw MakerError("cannot write " + path);
}

std::string Hex(const unsigned char* data, unsigned size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The high half of the byte comes first: 0xAF gives digits[10] and digits[15], so "AF".
    for (unsigned i = 0; i < size; ++i) text += digits[data[i] >> 4], text += digits[data[i] & 15];
    return text;
}

}  // namespace

std::string MakeTestCertificates(const std::string& folder, const std::string& publisherName) {
    Key rootKey = NewRsaKey(), publisherKey = NewRsaKey();
    Certificate root = NewCertificate(publisherName + " Test Root", rootKey.get(), nullptr, rootKey.get(), 1, true);
    Certificate publisher = NewCertificate(publisherName, publisherKey.get(), root.get(), rootKey.get(), 2, false);
    WriteFile(folder + "/TestRoot.pem", [&](std::FILE* f) { return PEM_write_X509(f, root.get()) == 1; });
    WriteFile(folder + "/TestRoot.cer", [&](std::FILE* f) { return i2d_X509_fp(f, root.get()) == 1; });
    WriteFile(folder + "/Publisher.pem", [&](std::FILE* f) { return PEM_write_X509(f, publisher.get()) == 1; });
    WriteFile(
        folder + "/Publisher.key",
        [&](std::FILE* f) {
            return PEM_write_PrivateKey(f, publisherKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        },
        true);
    return CertificateThumbprint(folder + "/Publisher.pem");
}

std::string CertificateThumbprint(const std::string& pemFile) {
    std::FILE* file = std::fopen(pemFile.c_str(), "rb");
    if (!file) throw MakerError("cannot read " + pemFile);
    Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (!certificate) throw MakerError("not a PEM certificate: " + pemFile);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!X509_digest(certificate.get(), EVP_sha256(), digest, &size)) throw MakerError("cannot hash " + pemFile);
    return Hex(digest, size);
}

}  // namespace patchmaker
