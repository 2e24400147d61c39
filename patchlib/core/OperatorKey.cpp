/*
 * Converts the operator's public key between its raw X || Y bytes and PEM text. Parsing cuts out
 * the base64 between the two markers, decodes it and accepts only the fixed DER prefix followed by
 * exactly one key. Formatting puts the same prefix and markers back, so what it writes parses to
 * the same key.
 */
#include "patchlib/core/OperatorKey.h"

#include <cstring>
#include <vector>

namespace patchlib {

namespace {

const char kBegin[] = "-----BEGIN PUBLIC KEY-----";
const char kEnd[] = "-----END PUBLIC KEY-----";
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// SubjectPublicKeyInfo { { id-ecPublicKey, prime256v1 }, BIT STRING 0x00 0x04 ... } up to X || Y.
const uint8_t kPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
                           0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// Appends to out as it goes, so a false return can leave some decoded bytes there.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    uint32_t bits = 0;
    int count = 0, padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // strchr also finds the terminating zero of the alphabet, so a NUL in the text has to be
        // ruled out first.
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at || padding) return false;
        bits = bits << 6 | static_cast<uint32_t>(at - kAlphabet);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two digits left over carry 12 bits, the top 8 of them a byte: "QQ==" gives 16 << 6 | 16 =
    // 1040, and 1040 >> 4 = 65. Three carry 18 bits, hence two bytes.
    if (count == 2 && padding == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
    else if (count == 3 && padding == 1)
        out.push_back(static_cast<uint8_t>(bits >> 10)), out.push_back(static_cast<uint8_t>(bits >> 2));
    else if (count != 0 || padding != 0) return false;
    return true;
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t bits = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0) |
                        (i + 2 < size ? data[i + 2] : 0);
        out += kAlphabet[bits >> 18 & 63];
        out += kAlphabet[bits >> 12 & 63];
        // Bytes past the end count as zero in bits; a digit that would hold nothing but those
        // becomes '='.
        out += i + 1 < size ? kAlphabet[bits >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

}  // namespace

bool ParseOperatorKey(const std::string& text, PublicKey& key) {
    size_t begin = text.find(kBegin);
    if (begin == std::string::npos || text.find(kBegin, begin + 1) != std::string::npos) return false;
    begin += sizeof kBegin - 1;
    size_t end = text.find(kEnd, begin);
    if (end == std::string::npos) return false;
    std::vector<uint8_t> der;
    // The size is compared before the prefix, which keeps memcmp and the copy below inside der.
    // The key is written only once every check has passed.
    if (!DecodeBase64(text.substr(begin, end - begin), der) || der.size() != sizeof kPrefix + key.size() ||
        std::memcmp(der.data(), kPrefix, sizeof kPrefix) != 0)
        return false;
    std::memcpy(key.data(), der.data() + sizeof kPrefix, key.size());
    return true;
}

std::string FormatOperatorKey(const PublicKey& key) {
    std::vector<uint8_t> der(kPrefix, kPrefix + sizeof kPrefix);
    der.insert(der.end(), key.begin(), key.end());
    std::string body = EncodeBase64(der.data(), der.size());
    std::string text = std::string(kBegin) + "\n";
    for (size_t i = 0; i < body.size(); i += 64) text += body.substr(i, 64) + "\n";
    return text + kEnd + "\n";
}

}  // namespace patchlib
