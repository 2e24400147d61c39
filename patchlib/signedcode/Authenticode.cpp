/*
 * Walks PKCS #7 signed data from the outermost element inwards and copies out the signed content
 * and two digests. Each nested value gets its own DerReader over its parent's contents, so
 * ReadAuthenticode goes down one level per reader and leaves the inner parts to ReadIndirectData
 * and ReadSignerInfo. The first mismatch ends the walk with false; out may be partly filled by
 * then, so it counts only after true. Nothing is hashed or compared here: the caller has to do
 * that with the values returned.
 */
#include "patchlib/signedcode/Authenticode.h"

#include <cstring>

namespace signedcode {

namespace {

// Object identifiers, as their DER contents.
const uint8_t kSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const uint8_t kIndirectData[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
const uint8_t kSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const uint8_t kMessageDigest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

enum Tag : uint8_t {
    kInteger = 0x02,
    kOctetString = 0x04,
    kOid = 0x06,
    kSequence = 0x30,
    kSet = 0x31,
    kContext0 = 0xA0,
    kContext1 = 0xA1,
};

// One DER element inside a bounded range; reading never leaves the range.
struct Element {
    uint8_t tag = 0;
    const uint8_t* value = nullptr;
    size_t length = 0;
};

// A cursor over the sibling elements of one range. The elements it yields point into the caller's
// buffer and own nothing, so that buffer must outlive them.
class DerReader {
public:
    DerReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    explicit DerReader(const Element& e) : DerReader(e.value, e.length) {}

    bool AtEnd() const { return at_ == end_; }
    // Gives 0 at the end of the range, which matches no value of Tag, so a test for an optional
    // field simply fails there.
    uint8_t PeekTag() const { return at_ < end_ ? *at_ : 0; }

    // The cursor moves only when a whole element fits, but e.tag may already be overwritten when
    // this fails.
    bool Next(Element& e) {
        if (end_ - at_ < 2) return false;
        e.tag = at_[0];
        size_t length = at_[1];
        const uint8_t* p = at_ + 2;
        // With the high bit set, the low seven bits count the length bytes that follow, high byte
        // first: 82 01 10 reads two bytes and gives 0x110, or 272.
        if (length & 0x80) {
            size_t bytes = length & 0x7F;
            // Definite lengths only, in at most four bytes, with no leading zero.
            if (bytes == 0 || bytes > 4 || size_t(end_ - p) < bytes || p[0] == 0) return false;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) length = length << 8 | p[i];
            // DER wants the shortest form, so a length below 128 must be a single byte: 81 7F is
            // refused, 81 80 is accepted.
            if (length < 0x80) return false;
            p += bytes;
        }
        // Compared with the bytes left rather than by forming p + length, which could point far
        // outside the buffer.
        if (size_t(end_ - p) < length) return false;
        e.value = p;
        e.length = length;
        at_ = p + length;
        return true;
    }
    // An element with another tag is consumed all the same, so an optional field has to be tested
    // with PeekTag first.
    bool Expect(uint8_t tag, Element& e) { return Next(e) && e.tag == tag; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

template <size_t N>
bool IsOid(const Element& e, const uint8_t (&oid)[N]) {
    // The length is compared first, which keeps memcmp inside a shorter value.
    return e.tag == kOid && e.length == N && std::memcmp(e.value, oid, N) == 0;
}

// AlgorithmIdentifier of SHA-256, with or without its NULL parameters.
bool IsSha256Algorithm(const Element& algorithm) {
    DerReader in(algorithm);
    Element oid, parameters;
    if (algorithm.tag != kSequence || !in.Next(oid) || !IsOid(oid, kSha256)) return false;
    // The parameters may be absent or exactly 05 00, the DER NULL; anything after them fails.
    return in.AtEnd() || (in.Next(parameters) && parameters.tag == 0x05 && parameters.length == 0 && in.AtEnd());
}

bool ReadDigest(const Element& octets, patchlib::Digest& digest) {
    // The exact length keeps the copy within both buffers and turns away digests of other sizes.
    if (octets.tag != kOctetString || octets.length != digest.size()) return false;
    std::memcpy(digest.data(), octets.value, digest.size());
    return true;
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue, messageDigest DigestInfo }
bool ReadIndirectData(const Element& content, AuthenticodeDigests& out) {
    DerReader in(content);
    Element data, digestInfo, algorithm, digest;
    // The data element must be there, but its contents are not interpreted.
    if (content.tag != kSequence || !in.Expect(kSequence, data) || !in.Expect(kSequence, digestInfo) || !in.AtEnd())
        return false;
    DerReader info(digestInfo);
    if (!info.Next(algorithm) || !IsSha256Algorithm(algorithm) || !info.Next(digest) ||
        !ReadDigest(digest, out.imageDigest) || !info.AtEnd())
        return false;
    // Copied rather than pointed to, so that the caller can hash it after the DER buffer is gone.
    out.content.assign(content.value, content.value + content.length);
    return true;
}

// The one messageDigest among the signer's authenticated attributes.
bool ReadMessageDigest(const Element& attributes, patchlib::Digest& digest) {
    DerReader in(attributes);
    int found = 0;
    while (!in.AtEnd()) {
        Element attribute, type, values, value;
        if (!in.Expect(kSequence, attribute)) return false;
        DerReader fields(attribute);
        // The shape is checked for attributes of every type, so one malformed attribute fails the
        // whole signer even if it is not the one looked for.
        if (!fields.Expect(kOid, type) || !fields.Expect(kSet, values) || !fields.AtEnd()) return false;
        if (!IsOid(type, kMessageDigest)) continue;
        DerReader one(values);
        // The SET must hold a single value, an octet string of digest size.
        if (!one.Next(value) || !ReadDigest(value, digest) || !one.AtEnd()) return false;
        ++found;
    }
    // None and several both fail: with a repeated attribute the digest would depend on which one
    // was read last.
    return found == 1;
}

// The fields are read in their fixed order, and reading stops after the authenticated attributes;
// what follows them, the signature included, is left to the system's check. A signer without
// authenticated attributes fails, as there is then no messageDigest to return.
bool ReadSignerInfo(const Element& signerInfo, AuthenticodeDigests& out) {
    DerReader in(signerInfo);
    Element version, signerId, algorithm, attributes;
    return signerInfo.tag == kSequence && in.Expect(kInteger, version) && in.Expect(kSequence, signerId) &&
           in.Next(algorithm) && IsSha256Algorithm(algorithm) && in.Expect(kContext0, attributes) &&
           ReadMessageDigest(attributes, out.messageDigest);
}

}  // namespace

// Bytes after the outermost sequence are not examined, so a blob with padding at its end still
// parses.
bool ReadAuthenticode(const uint8_t* der, size_t size, AuthenticodeDigests& out) {
    DerReader outer(der, size);
    Element contentInfo, type, explicitContent, signedData;
    if (!outer.Expect(kSequence, contentInfo)) return false;
    DerReader info(contentInfo);
    if (!info.Next(type) || !IsOid(type, kSignedData) || !info.Expect(kContext0, explicitContent)) return false;
    DerReader wrapper(explicitContent);
    if (!wrapper.Expect(kSequence, signedData) || !wrapper.AtEnd()) return false;

    // SignedData ::= SEQUENCE { version, digestAlgorithms, encapContentInfo, [0] certificates,
    //                           [1] crls, signerInfos }
    DerReader fields(signedData);
    Element version, algorithms, encapsulated, element, signers, signer;
    if (!fields.Expect(kInteger, version) || !fields.Expect(kSet, algorithms) ||
        !fields.Expect(kSequence, encapsulated))
        return false;
    DerReader encap(encapsulated);
    Element contentType, contentWrapper, content;
    // The content type must be Authenticode's indirect data; signed data around any other content
    // is refused here.
    if (!encap.Next(contentType) || !IsOid(contentType, kIndirectData) || !encap.Expect(kContext0, contentWrapper) ||
        !encap.AtEnd())
        return false;
    DerReader inner(contentWrapper);
    if (!inner.Next(content) || !inner.AtEnd() || !ReadIndirectData(content, out)) return false;
    // Certificates and revocation lists are both optional and are skipped unread. Peeking first
    // matters: calling Expect on an absent field would swallow the signerInfos that follow.
    if (fields.PeekTag() == kContext0 && !fields.Next(element)) return false;
    if (fields.PeekTag() == kContext1 && !fields.Next(element)) return false;
    if (!fields.Expect(kSet, signers) || !fields.AtEnd()) return false;
    DerReader signerSet(signers);
    // AtEnd after the first signer refuses a second one, so the digests returned cannot belong to
    // different signers.
    return signerSet.Next(signer) && signerSet.AtEnd() && ReadSignerInfo(signer, out);
}

}  // namespace signedcode
