// The version query of an installation that holds the answer key, against a master server that
// signs (or forges) on virtual time; and of one without it, against the signed form.
#include "driver/AnswerTrust.h"
#include "driver/VersionQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedMaster.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"
#include "support/TraceCapture.h"
#include "state/PatchState.h"
#include "packet/ELDPacket.h"
#include "patchlib/core/OperatorKey.h"
#include "patchlib/host/OpenSslCrypto.h"
#include "platform/Trace.h"

namespace {

using testsupport::TempFolder;

using Bytes = std::vector<unsigned char>;

// The described fields of an answer with one patch server, then extra bytes.
Bytes Answer(uint32_t version, const std::string& host, const Bytes& extra = {}) {
    // Builds the payload field by field, and the casts pick the width of each: the id takes two
    // bytes, the version four, then two each for the server count, the port and the host length.
    // The version therefore sits in bytes 2 to 5 of the result, which VersionChangedAfterSigning
    // relies on.
    ELDPacket packet;
    packet << static_cast<short>(65) << static_cast<long>(version) << static_cast<short>(1) << static_cast<short>(5000)
           << static_cast<short>(host.size()) << host.c_str();
    // The extra bytes land directly behind the host, so they can play later fields or, as in
    // SignatureOfZeros, a complete trailer.
    for (unsigned char byte : extra) packet << static_cast<char>(byte);
    const PayloadBytes payload = WrittenPayload(packet);
    return Bytes(payload.data, payload.data + payload.size);
}

// Appends the trailer, nonce first and signature second. The answer is taken by value, so the
// caller's bytes stay unsigned.
Bytes Signed(Bytes answer, const patchlib::SigningKey& key, const AnswerNonce& nonce) {
    patchlib::OpenSslCrypto crypto;
    patchlib::Digest digest;
    // The digest has to be taken before the trailer is appended: it covers the nonce and the
    // answer bytes as they are at this moment, including any extra fields.
    EXPECT_TRUE(AnswerDigest(crypto, nonce, answer.data(), answer.size(), digest));
    const patchlib::Signature signature = key.Sign(digest);
    answer.insert(answer.end(), nonce.begin(), nonce.end());
    answer.insert(answer.end(), signature.begin(), signature.end());
    return answer;
}

using Requests = std::vector<Bytes>;

// The nonce a request carries after its id.
AnswerNonce NonceOf(const Bytes& request) {
    // A request of the wrong size fails the test but does not stop it, so the nonce starts zeroed
    // and the copy below runs only when the size fits.
    AnswerNonce nonce{};
    EXPECT_EQ(request.size(), 2 + kAnswerNonceSize);
    if (request.size() == 2 + kAnswerNonceSize) std::copy(request.begin() + 2, request.end(), nonce.begin());
    return nonce;
}

// Runs the query against a master that signs with answerKey. The outcome is read from the global
// PatchState, so each test starts from a reset state and leaves the server queue empty.
class SignedAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed key generation is fatal here, and the test body is then skipped instead of
        // running with unusable keys.
        ASSERT_TRUE(answerKey.Generate());
        ASSERT_TRUE(strangerKey.Generate());
        Reset();
    }
    void TearDown() override { Drain(); }
    // Puts back version 7, so a test that still finds 7 afterwards knows that no answer was taken.
    // The master is not reset: its request list goes on growing, which is why a second query in
    // the same test brings a ScriptedMaster of its own.
    void Reset() {
        traces.Clear();
        ResetQueryState();
        requestCount = 0;
    }
    // Reading the hosts empties the queue, so a test can compare them only once; a second call
    // returns an empty list.
    static std::vector<std::string> Drain() {
        std::vector<std::string> hosts;
        for (const auto& entry : DrainPatchServers()) hosts.push_back(entry.second);
        return hosts;
    }
    bool Traced(const std::string& text) const { return traces.Traced(text); }
    AnswerTrust Keyed() { return AnswerTrust(crypto, answerKey.Public()); }
    // The request is an index from zero, while AnswerAfter counts requests from one:
    // AnswerAfter(2, SignedFor(1, ...)) answers the second request with that request's own nonce.
    // Signing waits until the poll, because the nonce is not known before the request has gone
    // out; at() throws if that request was not sent yet.
    ScriptedMaster::Make SignedFor(size_t request, uint32_t version, const std::string& host) {
        return [this, request, version, host](const Requests& requests) {
            return Signed(Answer(version, host), answerKey, NonceOf(requests.at(request)));
        };
    }

    testsupport::TraceCapture traces;
    patchlib::OpenSslCrypto crypto;
    // The master signs with answerKey, and Keyed() trusts its public half. The other key is just
    // as valid but is not the one Keyed() holds.
    patchlib::SigningKey answerKey, strangerKey;
    ScriptedMaster master;
    uint8_t requestCount = 0;
};

// The two traces tell how far an answer got. The first is expected when there is no room for a
// whole trailer after the fields, the second when a trailer is there but its nonce or signature
// does not hold.
const char kUnsigned[] = "Unsigned version answer ignored\r\n";
const char kNotForThisQuery[] = "Version answer not signed for this query ignored\r\n";

TEST_F(SignedAnswerTest, SignedAnswerForTheRequestsNonceIsTaken) {
    // Nothing is receivable after the first request, so the query has to send a second one before
    // it finds this answer.
    master.AnswerAfter(2, SignedFor(1, 12, "patch.example"));
    runVersionQuery(master, requestCount, Keyed());

    EXPECT_EQ(requestCount, 2);
    EXPECT_EQ(PatchState.serverVersion, 12u);
    EXPECT_EQ(Drain(), std::vector<std::string>{"patch.example"});
    // Each request: the id, then a nonce of its own.
    ASSERT_EQ(master.requests.size(), 2u);
    // If both requests carried the same nonce, a signature made for one would also fit the other.
    EXPECT_NE(NonceOf(master.requests[0]), NonceOf(master.requests[1]));
    EXPECT_FALSE(Traced(kUnsigned) || Traced(kNotForThisQuery));
}

// A forged answer to the first request, from the installation's key, a stranger's and the requests.
struct Forgery {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; the keys and requests
    // they need come in as parameters.
    Bytes (*make)(const patchlib::SigningKey& ours, const patchlib::SigningKey& stranger, const Requests& n);
    const char* trace;
};
// GoogleTest finds this by argument lookup and prints the name instead of the bytes of the struct.
void PrintTo(const Forgery& c, std::ostream* os) { *os << c.name; }

const AnswerNonce kStrangerNonce{9, 9, 9};

class ForgedAnswerTest : public SignedAnswerTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ForgedAnswerTest, IsIgnoredAndTheQueryGoesOn) {
    const Forgery& forgery = GetParam();
    // The script hands out its steps in order, so the forged answer is polled before the good one.
    // Capturing by reference is fine because the query finishes inside this test body.
    master.AnswerAfter(1, [&](const Requests& n) { return forgery.make(answerKey, strangerKey, n); });
    master.AnswerAfter(2, SignedFor(1, 30, "good.example"));
    runVersionQuery(master, requestCount, Keyed());

    // Two requests show that the forged answer did not end the query; version 30 and the single
    // host show that nothing of it was kept.
    EXPECT_EQ(requestCount, 2);
    EXPECT_EQ(PatchState.serverVersion, 30u);
    EXPECT_EQ(Drain(), std::vector<std::string>{"good.example"});
    EXPECT_TRUE(Traced(forgery.trace));
}

INSTANTIATE_TEST_SUITE_P(
    SignedAnswer, ForgedAnswerTest,
    ::testing::Values(Forgery{"Unsigned",
                              [](const patchlib::SigningKey&, const patchlib::SigningKey&, const Requests&) {
                                  return Answer(99, "evil.example");
                              },
                              kUnsigned},
                      Forgery{"SignedForAnotherNonce",
                              [](const patchlib::SigningKey& ours, const patchlib::SigningKey&, const Requests&) {
                                  return Signed(Answer(99, "evil.example"), ours, kStrangerNonce);
                              },
                              kNotForThisQuery},
                      Forgery{"SignedForAnotherNonceOursInFront",
                              [](const patchlib::SigningKey& ours, const patchlib::SigningKey&, const Requests& n) {
                                  Bytes answer = Signed(Answer(99, "evil.example"), ours, kStrangerNonce);
                                  const AnswerNonce own = NonceOf(n[0]);
                                  // The trailer now names the right nonce, but the signature was
                                  // made over kStrangerNonce. Comparing the nonce alone would
                                  // accept this answer; the digest, which includes the nonce, does
                                  // not match.
                                  std::copy(own.begin(), own.end(), answer.end() - kAnswerTrailerSize);
                                  return answer;
                              },
                              kNotForThisQuery},
                      Forgery{"SignedByAnotherKey",
                              [](const patchlib::SigningKey&, const patchlib::SigningKey& stranger, const Requests& n) {
                                  return Signed(Answer(99, "evil.example"), stranger, NonceOf(n[0]));
                              },
                              kNotForThisQuery},
                      Forgery{"SignatureCutShort",
                              [](const patchlib::SigningKey& ours, const patchlib::SigningKey&, const Requests& n) {
                                  Bytes answer = Signed(Answer(99, "evil.example"), ours, NonceOf(n[0]));
                                  // The remaining bytes are one short of a trailer, so this counts
                                  // as unsigned and not as wrongly signed.
                                  answer.pop_back();
                                  return answer;
                              },
                              kUnsigned},
                      Forgery{"BytesAfterTheSignature",
                              [](const patchlib::SigningKey& ours, const patchlib::SigningKey&, const Requests& n) {
                                  Bytes answer = Signed(Answer(99, "evil.example"), ours, NonceOf(n[0]));
                                  // The trailer is read from the end of the payload. One more byte
                                  // shifts it, so that the nonce is read one byte late and the
                                  // signature ends in the added zero.
                                  answer.push_back(0);
                                  return answer;
                              },
                              kNotForThisQuery},
                      Forgery{"VersionChangedAfterSigning",
                              [](const patchlib::SigningKey& ours, const patchlib::SigningKey&, const Requests& n) {
                                  Bytes answer = Signed(Answer(12, "patch.example"), ours, NonceOf(n[0]));
                                  // Byte 5 is the lowest byte of the big-endian version, so 12
                                  // becomes 99 while the trailer stays intact.
                                  answer[5] = 99;
                                  return answer;
                              },
                              kNotForThisQuery},
                      Forgery{"SignatureOfZeros",
                              [](const patchlib::SigningKey&, const patchlib::SigningKey&, const Requests& n) {
                                  Bytes trailer(n[0].begin() + 2, n[0].end());
                                  // The request's nonce is already in place; growing the vector to
                                  // the trailer size fills the signature with zeros.
                                  trailer.resize(kAnswerTrailerSize);
                                  return Answer(99, "evil.example", trailer);
                              },
                              kNotForThisQuery}),
    testsupport::CaseName());

TEST_F(SignedAnswerTest, OnlyForgeriesMeanNoAnswer) {
    // One unsigned answer follows each of the sixteen requests, after which the query gives up.
    // The count of sixteen traces below shows that each was looked at and refused.
    for (int request = 1; request <= 16; ++request)
        master.AnswerAfter(request, [](const Requests&) { return Answer(99, "evil.example"); });
    runVersionQuery(master, requestCount, Keyed());

    EXPECT_EQ(requestCount, 16);
    EXPECT_EQ(PatchState.serverVersion, 7u);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(traces.Count(kUnsigned), 16u);
}

TEST_F(SignedAnswerTest, AnswerOfAnEarlierQueryIsNotBelievedAgain) {
    Bytes recorded;
    // The assignment inside the return keeps a copy of the signed bytes, so the second query can
    // be given exactly what the first one accepted.
    master.AnswerAfter(
        1, [&](const Requests& n) { return recorded = Signed(Answer(12, "patch.example"), answerKey, NonceOf(n[0])); });
    runVersionQuery(master, requestCount, Keyed());
    ASSERT_EQ(PatchState.serverVersion, 12u);

    // Clears the traces and restores version 7, so the checks below speak of the second query
    // alone.
    Reset();
    ScriptedMaster next;
    next.now = master.now + 5000;
    // The signature is genuine and from the trusted key, but its nonce belongs to the earlier
    // query. Only the nonce check can turn it away.
    next.AnswerAfter(1, [&](const Requests&) { return recorded; });
    next.AnswerAfter(2, SignedFor(1, 13, "patch.example"));
    runVersionQuery(next, requestCount, Keyed());

    EXPECT_EQ(requestCount, 2);
    EXPECT_EQ(PatchState.serverVersion, 13u);
    EXPECT_TRUE(Traced(kNotForThisQuery));
}

TEST_F(SignedAnswerTest, SlowMastersAnswerToAnEarlierRequestAndLaterFieldsAreTaken) {
    // Fields a later master may add sit before the signature, which covers them.
    master.AnswerAfter(3, [&](const Requests& n) {
        // Three requests are out when this arrives, signed for the first of them. The query must
        // therefore remember the nonces of its earlier requests and not just the latest, or a slow
        // master would never be believed.
        return Signed(Answer(12, "patch.example", Bytes{1, 2, 3}), answerKey, NonceOf(n[0]));
    });
    runVersionQuery(master, requestCount, Keyed());

    EXPECT_EQ(requestCount, 3);
    EXPECT_EQ(PatchState.serverVersion, 12u);
    EXPECT_EQ(Drain(), std::vector<std::string>{"patch.example"});
}

TEST_F(SignedAnswerTest, WithoutTheKeyRequestsAreDescribedAndEveryAnswerIsTaken) {
    // Without a key the trailer is just bytes after the fields: neither the stranger's signature
    // nor the nonce, which no request carried, stands in the way.
    master.AnswerAfter(
        1, [&](const Requests&) { return Signed(Answer(12, "patch.example"), strangerKey, AnswerNonce{}); });
    runVersionQuery(master, requestCount, AnswerTrust());

    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(master.requests.size(), 1u);
    EXPECT_EQ(master.requests[0], (Bytes{0, 65}));
    EXPECT_EQ(PatchState.serverVersion, 12u);
    EXPECT_EQ(Drain(), std::vector<std::string>{"patch.example"});
}

// The installation's key file, read from the current folder as the launcher reads it.
class AnswerKeyFileTest : public SignedAnswerTest {
protected:
    void SetUp() override {
        SignedAnswerTest::SetUp();
        folder.Enter();
    }
    // Whether a query with the folder's trust takes an answer properly signed by answerKey.
    bool TakesSignedAnswer(bool cryptoReady = true) {
        // The reset must come before the key file is loaded: callers look for the traces that
        // LoadAnswerTrust leaves. It also sets version 7, so 12 at the end can only come from this
        // answer.
        Reset();
        const AnswerTrust trust = LoadAnswerTrust(crypto, cryptoReady);
        ScriptedMaster scripted;
        scripted.AnswerAfter(1, [&](const Requests& n) {
            // A described request gets the described answer.
            if (n[0].size() == 2) return Answer(12, "patch.example");
            return Signed(Answer(12, "patch.example"), answerKey, NonceOf(n[0]));
        });
        // When the first answer is refused, the later requests get a packet with another id, which
        // cannot set a version.
        for (int request = 2; request <= 16; ++request)
            scripted.AnswerAfter(request, [](const Requests&) { return Bytes{0, 66}; });
        runVersionQuery(scripted, requestCount, trust);
        return PatchState.serverVersion == 12u;
    }

    TempFolder folder;
};

TEST_F(AnswerKeyFileTest, KeyFileDecidesWhatIsBelieved) {
    // Without a key file no signature is wanted, requests carry no nonce and the plain answer is
    // taken.
    EXPECT_FALSE(LoadAnswerTrust(crypto, true).WantsSignature());
    EXPECT_TRUE(TakesSignedAnswer());

    folder.Write(kAnswerKeyFile, patchlib::FormatOperatorKey(answerKey.Public()));
    EXPECT_TRUE(LoadAnswerTrust(crypto, true).WantsSignature());
    EXPECT_TRUE(TakesSignedAnswer());
    EXPECT_TRUE(Traced("Answer.Key held: only signed answers are believed\r\n"));

    // The file now holds a usable key, but the master still signs with answerKey, so the signature
    // does not match.
    folder.Write(kAnswerKeyFile, patchlib::FormatOperatorKey(strangerKey.Public()));
    EXPECT_FALSE(TakesSignedAnswer());

    // A damaged key or a provider that cannot check: nothing is believed rather than everything.
    folder.Write(kAnswerKeyFile, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_FALSE(TakesSignedAnswer());
    EXPECT_TRUE(Traced("Answer.Key unusable: no answer is believed\r\n"));
    folder.Write(kAnswerKeyFile, std::string(5000, 'A'));
    EXPECT_FALSE(TakesSignedAnswer());
    // The same key file was accepted above; only the crypto flag differs, so the refusal comes
    // from that alone.
    folder.Write(kAnswerKeyFile, patchlib::FormatOperatorKey(answerKey.Public()));
    EXPECT_FALSE(TakesSignedAnswer(false));
}

}  // namespace
