// Cost of the signed version answer: the bytes it adds to the exchange, the master's signing and
// the launcher's check per answer, and the nonce drawn per request. The host build signs and
// checks with OpenSSL; the Win32 build (run under Wine) checks with CNG, over an answer whose
// signature is not the key's: ECDSA verification does the same work either way.
#include <chrono>
#include <cstdio>
#include <vector>

#include "driver/AnswerTrust.h"
#include "platform/Random.h"
#ifdef _WIN32
#include "patchlib/win32/CngCrypto.h"
#else
#include "patchlib/host/OpenSslCrypto.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;

template <typename Step>
double MicrosecondsEach(Step step) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRounds; ++i) step(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRounds;
}

// The described fields of an answer with one patch server "patch.example".
const std::vector<unsigned char> kFields = {0x00, 0x41, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x13, 0x88, 0x00, 0x0D, 'p',
                                            'a',  't',  'c',  'h',  '.',  'e',  'x',  'a',  'm',  'p',  'l',  'e'};

}  // namespace

int main() {
    std::printf("request: +%zu bytes (nonce), answer: +%zu bytes (nonce, signature r || s)\n", kAnswerNonceSize,
                kAnswerTrailerSize);
    AnswerNonce nonce{};
    std::printf("nonce from the system: %.2f us\n",
                MicrosecondsEach([&](int) { platform::SystemRandom(nonce.data(), nonce.size()); }));

    std::vector<unsigned char> answer = kFields;
    answer.insert(answer.end(), nonce.begin(), nonce.end());
    answer.resize(kFields.size() + kAnswerTrailerSize);
    patchlib::PublicKey key{};
#ifdef _WIN32
    patchlib::CngCrypto crypto;
    // Any point on the curve will do for timing: the generator of P-256.
    const unsigned char generator[64] = {0x6B, 0x17, 0xD1, 0xF2, 0xE1, 0x2C, 0x42, 0x47, 0xF8, 0xBC, 0xE6, 0xE5, 0x63,
                                         0xA4, 0x40, 0xF2, 0x77, 0x03, 0x7D, 0x81, 0x2D, 0xEB, 0x33, 0xA0, 0xF4, 0xA1,
                                         0x39, 0x45, 0xD8, 0x98, 0xC2, 0x96, 0x4F, 0xE3, 0x42, 0xE2, 0xFE, 0x1A, 0x7F,
                                         0x9B, 0x8E, 0xE7, 0xEB, 0x4A, 0x7C, 0x0F, 0x9E, 0x16, 0x2B, 0xCE, 0x33, 0x57,
                                         0x6B, 0x31, 0x5E, 0xCE, 0xCB, 0xB6, 0x40, 0x68, 0x37, 0xBF, 0x51, 0xF5};
    std::copy(generator, generator + 64, key.begin());
    for (size_t i = kFields.size() + kAnswerNonceSize; i < answer.size(); ++i)
        answer[i] = static_cast<unsigned char>(i);
    const char* provider = "CNG";
#else
    patchlib::OpenSslCrypto crypto;
    patchlib::SigningKey signer;
    signer.Generate();
    key = signer.Public();
    const double sign = MicrosecondsEach([&](int) {
        patchlib::Digest digest;
        AnswerDigest(crypto, nonce, kFields.data(), kFields.size(), digest);
        const patchlib::Signature signature = signer.Sign(digest);
        std::copy(signature.begin(), signature.end(), answer.end() - static_cast<long>(signature.size()));
    });
    std::printf("master signs an answer (OpenSSL): %.1f us\n", sign);
    const char* provider = "OpenSSL";
#endif
    const AnswerTrust trust(crypto, key);
    const std::vector<AnswerNonce> nonces(1, nonce);
    int believed = 0;
    const double check = MicrosecondsEach([&](int) {
        believed += trust.Judge(answer.data(), answer.size(), kFields.size(), nonces) == AnswerVerdict::Believed;
    });
    std::printf("launcher checks an answer (%s): %.1f us, %d of %d believed\n", provider, check, believed, kRounds);
    const std::vector<AnswerNonce> others(16, AnswerNonce{1});
    const double stranger =
        MicrosecondsEach([&](int) { trust.Judge(answer.data(), answer.size(), kFields.size(), others); });
    std::printf("launcher refuses an answer for none of its 16 nonces: %.2f us\n", stranger);
    return 0;
}
