// A version answer signed by the operator's side (OpenSSL) and checked with the provider the
// launcher uses: CNG on Win32 (run under Wine), OpenSSL on the host. Also the request's nonce
// source.
#include "driver/AnswerTrust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patchlib/core/OperatorKey.h"
#include "platform/Random.h"
#ifdef _WIN32
#include "patchlib/win32/CngCrypto.h"
using PlatformCrypto = patchlib::CngCrypto;
#else
#include "patchlib/host/OpenSslCrypto.h"
using PlatformCrypto = patchlib::OpenSslCrypto;
#endif

namespace {

using Bytes = std::vector<unsigned char>;

const char kAnswerKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE3Z36nRtfbmk5oVwa4HbP921E5SHq\n"
    "tqB50j1cKbuzKehYXftHEHdFRWYGLLjvYZxyeBhLtQL4Blj0n6ty3hNLXw==\n"
    "-----END PUBLIC KEY-----\n";
// The signature below covers this nonce as well as the fields, so a change to either needs a new
// signature.
const AnswerNonce kNonce = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
// Version 12, one patch server: port 5000, "patch.example"; then kNonce and the signature for it.
const Bytes kFields = {0x00, 0x41, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x13, 0x88, 0x00, 0x0D, 0x70,
                       0x61, 0x74, 0x63, 0x68, 0x2E, 0x65, 0x78, 0x61, 0x6D, 0x70, 0x6C, 0x65};
const Bytes kSignature = {0xB4, 0x33, 0x41, 0x2C, 0xBE, 0x29, 0xDC, 0x10, 0xAD, 0x5B, 0xCB, 0x47, 0xB0,
                          0xF7, 0x9B, 0x2A, 0xE0, 0xE6, 0xBE, 0x33, 0x7E, 0xC1, 0x53, 0xA1, 0x4E, 0x54,
                          0x6C, 0xE9, 0x1F, 0x82, 0x9A, 0x81, 0x02, 0x7E, 0xCD, 0x75, 0x0A, 0x1C, 0x88,
                          0xAB, 0xE2, 0xA2, 0xD3, 0x2E, 0x4A, 0x6F, 0x32, 0xDB, 0x52, 0x17, 0x1F, 0x99,
                          0x9E, 0x32, 0x64, 0x66, 0xAF, 0x73, 0xB4, 0xF5, 0x84, 0xA0, 0x26, 0x7C};

// Builds a correctly signed answer of 25 field bytes, 16 nonce bytes and 64 signature bytes, 105
// in all, for the tests to alter in copies.
class AnswerVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A key that does not parse fails here, and the test body is then not run.
        ASSERT_TRUE(patchlib::ParseOperatorKey(kAnswerKey, key));
        answer = kFields;
        answer.insert(answer.end(), kNonce.begin(), kNonce.end());
        answer.insert(answer.end(), kSignature.begin(), kSignature.end());
    }
    // The field length tells the judge where the fields stop and the nonce begins; the nonce
    // passed in is the one the request is taken to have sent.
    AnswerVerdict Judge(const Bytes& bytes, const AnswerNonce& nonce) {
        return AnswerTrust(crypto, key).Judge(bytes.data(), bytes.size(), kFields.size(), {nonce});
    }

    PlatformCrypto crypto;
    patchlib::PublicKey key;
    Bytes answer;
};

TEST_F(AnswerVerifyTest, OperatorsSignatureIsBelievedAndNoChangedByteIs) {
    EXPECT_EQ(AnswerVerdict::Believed, Judge(answer, kNonce));
    // One bit is flipped in each of the 105 bytes in turn, so fields, nonce and signature are all
    // shown to count. The length stays right, hence BadSignature and not Unsigned.
    for (size_t at = 0; at < answer.size(); ++at) {
        Bytes changed = answer;
        changed[at] ^= 0x01;
        EXPECT_EQ(AnswerVerdict::BadSignature, Judge(changed, kNonce)) << "answer byte " << at;
    }
    // Here the answer is untouched and the expected nonce differs: a properly signed answer to
    // another request must be refused.
    for (size_t at = 0; at < kNonce.size(); ++at) {
        AnswerNonce changed = kNonce;
        changed[at] ^= 0x80;
        EXPECT_EQ(AnswerVerdict::BadSignature, Judge(answer, changed)) << "nonce byte " << at;
    }
    // At 104 bytes there is no room for a full nonce and signature after the 25 field bytes, which
    // is told apart from a wrong signature.
    Bytes cut(answer.begin(), answer.end() - 1);
    EXPECT_EQ(AnswerVerdict::Unsigned, Judge(cut, kNonce));
}

TEST_F(AnswerVerifyTest, EachNonceIsFreshFromTheSystem) {
    AnswerNonce first{}, second{};
    ASSERT_TRUE(platform::SystemRandom(first.data(), first.size()));
    ASSERT_TRUE(platform::SystemRandom(second.data(), second.size()));
    // Two random 16-byte values match with a chance of 1 in 2 to the 128, so equality points to a
    // source that repeats itself.
    EXPECT_NE(first, second);
    // Catches a source that reports success but leaves the buffer untouched.
    EXPECT_NE(first, AnswerNonce{});
}

}  // namespace
