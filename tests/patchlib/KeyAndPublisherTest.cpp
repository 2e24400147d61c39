/*
 * Checks the parsers that turn pasted text into fixed-size binary values: an operator's public key
 * from PEM, and a list of SHA-256 thumbprints. The key tests let OpenSSL generate a fresh key each
 * time and compare the parsed point with the one OpenSSL reports, then send it through the
 * formatter and back. The refusal cases are damaged or unsuitable variants of such a key. The
 * publisher list needs no key: a single fixed thumbprint is written in several styles.
 */
#include "patchlib/core/OperatorKey.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "patchlib/signedcode/PublisherList.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// The public key as `openssl ec -pubout` writes it.
std::string OpenSslPem(int curve, patchlib::PublicKey* point = nullptr) {
    EVP_PKEY* key = EVP_EC_gen(OBJ_nid2sn(curve));
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* text = nullptr;
    // The pointer leads into memory owned by the BIO, so the text is copied into pem before
    // BIO_free.
    long size = BIO_get_mem_data(bio, &text);
    std::string pem(text, static_cast<size_t>(size));
    if (point) {
        uint8_t raw[65];
        size_t length = sizeof raw;
        EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", raw, sizeof raw, &length);
        // The uncompressed point is a marker byte followed by X and Y of 32 bytes each, 65 in all;
        // PublicKey holds the 64 bytes without the marker.
        std::copy(raw + 1, raw + 65, point->begin());
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

TEST(OperatorKey, ReadsTheKeyOpenSslWrites) {
    patchlib::PublicKey expected, read;
    std::string pem = OpenSslPem(NID_X9_62_prime256v1, &expected);
    ASSERT_TRUE(patchlib::ParseOperatorKey("# the operator's key\r\n" + pem, read));
    EXPECT_EQ(read, expected);
    patchlib::PublicKey again;
    ASSERT_TRUE(patchlib::ParseOperatorKey(patchlib::FormatOperatorKey(read), again));
    EXPECT_EQ(again, read);
}

TEST(OperatorKey, RefusesAnythingElse) {
    std::string good = OpenSslPem(NID_X9_62_prime256v1);
    // The text after the header line, so that the case with the asterisk spoils the base64 at
    // index 10 and leaves the header intact.
    std::string body = good.substr(good.find('\n') + 1);
    const std::string cases[] = {
        "",
        OpenSslPem(NID_secp384r1),
        good + good,
        good.substr(0, good.size() / 2),
        "-----BEGIN PUBLIC KEY-----\n" + body.substr(0, 10) + "*" + body.substr(11),
        "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
    };
    patchlib::PublicKey key;
    for (const std::string& text : cases) EXPECT_FALSE(patchlib::ParseOperatorKey(text, key)) << text;
}

TEST(PublisherList, TakesThumbprintsAsOpenSslAndPeopleWriteThem) {
    const std::string hex = "6E436D86E29688FC89A43DFED7B5B2C3D5CC6AB1E100AD0823CFA95EF250145E";
    std::string colons;
    for (size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
    std::string text = "# trusted publishers\n" + hex + "\r\n" + "sha256 Fingerprint=" + colons + "\n" + "  " +
                       std::string(hex.size(), 'a') + "  \n" + hex.substr(2) + "\n" +  // too short
                       hex + "00\n" +                                                  // too long
                       "# " + hex + "\n" +                                             // comment
                       "not a thumbprint\n";
    std::vector<patchlib::Digest> list = signedcode::ParsePublisherList(text);
    // Three lines count: the plain one, the one with label and colons, and the 64 letters a
    // between blanks. Those with 62 and 66 digits are skipped without spoiling the rest.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], list[1]);
    EXPECT_EQ(list[0][0], 0x6E);
    EXPECT_EQ(list[0][31], 0x5E);
    patchlib::Digest lowerCase;
    lowerCase.fill(0xAA);
    EXPECT_EQ(list[2], lowerCase);
}

}  // namespace
