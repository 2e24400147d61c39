/*
 * Decides whether an answer is believed. LoadAnswerTrust turns the key file into one of three
 * states: no file means no checking, a usable key means checked signatures, and anything else
 * means that every answer is refused. Judge then applies that state, with the signature check
 * last.
 */
#include "driver/AnswerTrust.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "patchlib/core/OperatorKey.h"
#include "platform/Trace.h"

namespace {

// A key file is a few hundred bytes; anything much longer is not one.
constexpr size_t kLongestKeyFile = 4096;

enum class KeyFile { Absent, Read, Unreadable };

KeyFile ReadKeyFile(std::string& text) {
    std::FILE* file = std::fopen(kAnswerKeyFile, "rb");
    // Only a file that does not exist counts as absent. One that cannot be opened must not switch
    // the checking off.
    if (!file) return errno == ENOENT ? KeyFile::Absent : KeyFile::Unreadable;
    // The extra byte reveals a file that is too long: 4096 bytes pass, 4097 do not.
    char buffer[kLongestKeyFile + 1];
    const size_t got = std::fread(buffer, 1, sizeof buffer, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got > kLongestKeyFile) return KeyFile::Unreadable;
    text.assign(buffer, got);
    return KeyFile::Read;
}

}  // namespace

AnswerTrust AnswerTrust::BelievingNothing() {
    AnswerTrust trust;
    // With keyed_ set and crypto_ still null, Judge can return only Unsigned or BadSignature.
    trust.keyed_ = true;
    return trust;
}

AnswerVerdict AnswerTrust::Judge(const unsigned char* answer, size_t size, size_t fieldsSize,
                                 const std::vector<AnswerNonce>& nonces) const {
    if (!keyed_) return AnswerVerdict::Believed;
    AnswerTrailer trailer;
    if (!ReadAnswerTrailer(answer, size, fieldsSize, trailer)) return AnswerVerdict::Unsigned;
    // A stranger's answer costs a comparison: only one for a nonce of ours is checked.
    if (!crypto_ || std::find(nonces.begin(), nonces.end(), trailer.nonce) == nonces.end())
        return AnswerVerdict::BadSignature;
    patchlib::Digest digest;
    // The trailer holds the signature itself, so the digest stops where it begins.
    if (AnswerDigest(*crypto_, trailer.nonce, answer, size - kAnswerTrailerSize, digest) &&
        crypto_->Verify(key_, digest, trailer.signature))
        return AnswerVerdict::Believed;
    return AnswerVerdict::BadSignature;
}

AnswerTrust LoadAnswerTrust(patchlib::Crypto& crypto, bool cryptoReady) {
    std::string text;
    switch (ReadKeyFile(text)) {
    case KeyFile::Absent:
        return AnswerTrust();
    case KeyFile::Read: {
        patchlib::PublicKey key;
        if (cryptoReady && patchlib::ParseOperatorKey(text, key)) {
            platform::Trace("Answer.Key held: only signed answers are believed\r\n");
            return AnswerTrust(crypto, key);
        }
        break;
    }
    case KeyFile::Unreadable:
        break;
    }
    platform::Trace("Answer.Key unusable: no answer is believed\r\n");
    return AnswerTrust::BelievingNothing();
}
