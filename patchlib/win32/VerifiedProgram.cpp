/*
 * Decides whether a program file may run, and runs it. Verify opens the file once and works
 * through that handle: CheckOwnDigests recomputes the digests in the signature, then CheckTrust
 * has Windows check the signature and looks up the signer's certificate in the publisher list. The
 * outcome is kept in verified_ and failure_, and Start refuses to act until verified_ is set.
 */
#include "patchlib/win32/VerifiedProgram.h"

#include "patchlib/signedcode/Authenticode.h"
#include "patchlib/signedcode/PeSignature.h"
#include "patchlib/signedcode/PublisherList.h"
#include "patchlib/win32/CngCrypto.h"
#include "patchlib/win32/HandleRead.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace programcheck {

namespace {

// Reads through the handle the check holds, never by name again.
class HandleInput : public patchlib::InputFile {
public:
    // Borrows the handle, which must stay open as long as this object is used.
    HandleInput(HANDLE file, uint64_t size) : file_(file), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
        return patchlib::ReadHandleAt(file_, offset, buffer, size);
    }

private:
    HANDLE file_;
    uint64_t size_;
};

// Without an up-to-date revocation list the chain engine reports these; revocation is not checked.
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// A list that cannot be opened reads as empty text and gives no publishers, which CheckTrust
// refuses.
std::vector<patchlib::Digest> TrustedPublishers() {
    std::ifstream in(signedcode::kPublishersFile, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return signedcode::ParsePublisherList(text);
}

bool Sha256Of(patchlib::CngCrypto& crypto, const void* data, size_t size, patchlib::Digest& digest) {
    std::unique_ptr<patchlib::Sha256> hash = crypto.NewSha256();
    if (!hash) return false;
    hash->Update(data, size);
    digest = hash->Final();
    return true;
}

}  // namespace

// A null name becomes an empty one, which Verify reports as Unreadable.
VerifiedProgram::VerifiedProgram(const char* fileName) : fileName_(fileName ? fileName : "") {}

ProgramVerdict VerifiedProgram::Verify() {
    if (verified_) return ProgramVerdict::Ok;
    // Ok in failure_ while verified_ is false means that no check has run yet.
    if (failure_ != ProgramVerdict::Ok) return failure_;
    // Set in advance, so that the early returns below are remembered as failures too.
    failure_ = ProgramVerdict::Unreadable;
    if (fileName_.empty()) return failure_;
    // Sharing only reads means that nobody else can open the file for writing or deletion while
    // file_ is held. The handle stays in the member so that this lasts until Start.
    file_ = platform::KernelHandle(CreateFileA(fileName_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return failure_;
    failure_ = CheckOwnDigests() ? CheckTrust() : ProgramVerdict::SignatureInvalid;
    verified_ = failure_ == ProgramVerdict::Ok;
    return failure_;
}

// Ties the file's bytes to the signature in two steps: the image must hash to imageDigest, which
// lies inside the content, and the content must hash to messageDigest, which the signature covers.
// The signature itself is left to CheckTrust, so neither check is enough alone. A missing hash
// provider also gives false.
bool VerifiedProgram::CheckOwnDigests() {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.Get(), &size)) return false;
    HandleInput input(file_.Get(), static_cast<uint64_t>(size.QuadPart));
    signedcode::PeLayout layout;
    std::vector<uint8_t> blob;
    signedcode::AuthenticodeDigests digests;
    if (!signedcode::FindPeSignature(input, layout) || !signedcode::ReadSignatureBlob(input, layout, blob) ||
        !signedcode::ReadAuthenticode(blob.data(), blob.size(), digests))
        return false;
    patchlib::CngCrypto crypto;
    std::unique_ptr<patchlib::Sha256> hash = crypto.NewSha256();
    patchlib::Digest image, content;
    return hash && signedcode::ImageDigest(input, layout, *hash, image) && image == digests.imageDigest &&
           Sha256Of(crypto, digests.content.data(), digests.content.size(), content) &&
           content == digests.messageDigest;
}

ProgramVerdict VerifiedProgram::CheckTrust() {
    std::vector<patchlib::Digest> publishers = TrustedPublishers();
    if (publishers.empty()) return ProgramVerdict::PublisherNotTrusted;
    // One wide character per byte is enough room, and the length of -1 makes the conversion
    // include the terminator.
    std::wstring wide(fileName_.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, fileName_.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    if (n <= 0) return ProgramVerdict::Unreadable;

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    // With the handle given, WinVerifyTrust reads the file already held open instead of opening
    // the path again.
    file.hFile = file_.Get();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // Keeps the provider's state after the call; the signer is read from it below, and it must be
    // released with WTD_STATEACTION_CLOSE.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Retrieval from the cache only, so the check does not wait on the network.
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    ProgramVerdict verdict = ProgramVerdict::SignatureInvalid;
    if (status == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signer && signer->pChainContext && signer->csCertChain > 0 && signer->pasCertChain[0].pCert &&
            (signer->pChainContext->TrustStatus.dwErrorStatus & ~kRevocationUnknown) == 0) {
            // Element 0 is the signer's own certificate, so the list has to name that one and not
            // the authority that issued it.
            const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
            patchlib::CngCrypto crypto;
            patchlib::Digest thumbprint;
            // Hashing the whole encoded certificate gives the same SHA-256 fingerprint that
            // openssl prints.
            if (!Sha256Of(crypto, certificate->pbCertEncoded, certificate->cbCertEncoded, thumbprint))
                verdict = ProgramVerdict::Unreadable;
            else if (std::find(publishers.begin(), publishers.end(), thumbprint) == publishers.end())
                verdict = ProgramVerdict::PublisherNotTrusted;
            else verdict = ProgramVerdict::Ok;
        }
    }
    // Needed after a failed verification as well, and only once the certificate is no longer used,
    // since it belongs to the state freed here.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return verdict;
}

// On success the caller owns the process and thread handles in *started and must close them; on
// failure *started is left untouched.
bool VerifiedProgram::Start(PROCESS_INFORMATION* started) {
    if (!verified_ || !started) return false;
    STARTUPINFOA startup{};
    startup.cb = 68;  // sizeof(STARTUPINFOA) of the 32-bit system
    PROCESS_INFORMATION process{};
    // The program is started by name, so file_ must still be open here: it keeps the checked file
    // from being rewritten or replaced under that name. Passing the name as the application also
    // avoids a search along the path.
    if (!CreateProcessA(fileName_.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    *started = process;
    return true;
}

}  // namespace programcheck
