// What an installation believes of the master server's answer. One that holds the public half of
// the operator's answer key (kAnswerKeyFile, beside Operator.Key, in the same PEM form) believes
// only answers signed for a nonce of its own requests; one without it believes every answer and
// sends the described requests.
#pragma once

#include <cstddef>
#include <vector>

#include "driver/AnswerSignature.h"
#include "patchlib/core/Crypto.h"

constexpr char kAnswerKeyFile[] = "Answer.Key";

enum class AnswerVerdict {
    Believed,
    Unsigned,      // no room for the trailer after the answer's fields
    BadSignature,  // not signed by the answer key for a nonce of this query: forged or replayed
};

class AnswerTrust {
public:
    // Without an answer key.
    AnswerTrust() = default;
    AnswerTrust(patchlib::Crypto& crypto, const patchlib::PublicKey& key) : crypto_(&crypto), key_(key), keyed_(true) {}
    // An answer key file that holds no usable key: the operator wants signed answers, and none
    // can be checked, so none is believed rather than every one.
    static AnswerTrust BelievingNothing();

    // Requests then carry a nonce.
    bool WantsSignature() const { return keyed_; }
    // answer: the whole received payload; fieldsSize: the bytes of its described fields.
    AnswerVerdict Judge(const unsigned char* answer, size_t size, size_t fieldsSize,
                        const std::vector<AnswerNonce>& nonces) const;

private:
    patchlib::Crypto* crypto_ = nullptr;
    patchlib::PublicKey key_{};
    bool keyed_ = false;
};

// The trust of the installation in the current folder, from kAnswerKeyFile. Traces which one.
AnswerTrust LoadAnswerTrust(patchlib::Crypto& crypto, bool cryptoReady);
